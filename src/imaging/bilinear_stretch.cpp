#include "bilinear_stretch.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int weight_bits = 11;
constexpr int weight_one = 1 << weight_bits; // a weight of 1.0

std::int16_t fixed_weight(float w) {
    return static_cast<std::int16_t>(std::lrint(w * weight_one));
}

// Source position s = (d + 0.5) * scale - 0.5 of each output position d, as
// a whole offset and the weights (1 - f, f) of its fraction f, in single
// precision like the library computes them. Columns past an edge take the
// edge column whole; rows keep their fraction and are clamped when read.
void axis_weights(int source_size, int size, bool clamp_at_edges, std::vector<int>& offsets,
                  std::vector<std::int16_t>& weights) {
    const double scale = 1.0 / (static_cast<double>(size) / source_size);
    offsets.resize(static_cast<std::size_t>(size));
    weights.resize(2 * static_cast<std::size_t>(size));
    for (int d = 0; d < size; ++d) {
        float f = static_cast<float>((d + 0.5) * scale - 0.5);
        int s = static_cast<int>(std::floor(f));
        f -= static_cast<float>(s);
        if (clamp_at_edges && s < 0) {
            f = 0.f;
            s = 0;
        }
        if (clamp_at_edges && s >= source_size - 1) {
            f = 0.f;
            s = source_size - 1;
        }
        offsets[static_cast<std::size_t>(d)] = s;
        weights[2 * static_cast<std::size_t>(d)] = fixed_weight(1.f - f);
        weights[2 * static_cast<std::size_t>(d) + 1] = fixed_weight(f);
    }
}

// One source row interpolated along to `cols` values, times 2048 (exact),
// then shifted down by 4 bits as the row blend takes it: 0 .. 32640.
void stretch_row(const std::uint8_t* s, int source_cols, const stretch_scratch& scratch, int cols,
                 std::int16_t* out) {
    for (int x = 0; x < cols; ++x) {
        const int left = scratch.col_offsets[static_cast<std::size_t>(x)];
        const int right = std::min(left + 1, source_cols - 1); // its weight is 0 at the edge
        out[x] = static_cast<std::int16_t>(
            (s[left] * scratch.col_weights[2 * static_cast<std::size_t>(x)] +
             s[right] * scratch.col_weights[2 * static_cast<std::size_t>(x) + 1]) >>
            4);
    }
}

// Two stretched rows weighted by b0 and b1 (of 2048) and scaled back to
// bytes as the library does in 16-bit vector lanes, and in the same way for
// the values that fill no lane: each row's product with its weight shifted
// down by 16, the sum rounded in its last 2 bits. It is not the sum rounded
// once; they differ in the last bit now and then.
void blend_rows(const std::int16_t* __restrict upper, const std::int16_t* __restrict lower,
                std::int16_t b0, std::int16_t b1, int cols, std::uint8_t* __restrict out) {
    for (int x = 0; x < cols; ++x) {
        const auto high0 = static_cast<std::int16_t>((b0 * upper[x]) >> 16);
        const auto high1 = static_cast<std::int16_t>((b1 * lower[x]) >> 16);
        out[x] = static_cast<std::uint8_t>(std::min((high0 + high1 + 2) >> 2, 255));
    }
}

// Source row r interpolated along, from the slot that holds it or else made
// in the slot that does not hold row `keep`.
const std::int16_t* along_row(const matrix<std::uint8_t>& source, int r, int keep,
                              stretch_scratch& scratch) {
    for (int i = 0; i < 2; ++i) {
        if (scratch.along_row[i] == r) {
            return scratch.along[i].data();
        }
    }
    const int i = scratch.along_row[0] == keep ? 1 : 0;
    stretch_row(source.row(r), source.cols, scratch, scratch.cols, scratch.along[i].data());
    scratch.along_row[i] = r;
    return scratch.along[i].data();
}

} // namespace

void prepare_stretch(int source_rows, int source_cols, int rows, int cols,
                     stretch_scratch& scratch) {
    if (source_rows != scratch.source_rows || source_cols != scratch.source_cols ||
        rows != scratch.rows || cols != scratch.cols) {
        axis_weights(source_cols, cols, true, scratch.col_offsets, scratch.col_weights);
        axis_weights(source_rows, rows, false, scratch.row_offsets, scratch.row_weights);
        scratch.source_rows = source_rows;
        scratch.source_cols = source_cols;
        scratch.rows = rows;
        scratch.cols = cols;
        for (auto& row : scratch.along) {
            row.resize(static_cast<std::size_t>(cols));
        }
    }
    scratch.along_row[0] = -1; // a new source
    scratch.along_row[1] = -1;
}

void sampled_columns(const stretch_scratch& scratch, std::vector<std::uint8_t>& sampled) {
    sampled.assign(static_cast<std::size_t>(scratch.source_cols), 0);
    for (const int left : scratch.col_offsets) { // and the one right of it, as stretch_row
        sampled[static_cast<std::size_t>(left)] = 1;
        sampled[static_cast<std::size_t>(std::min(left + 1, scratch.source_cols - 1))] = 1;
    }
}

void stretched_row(const matrix<std::uint8_t>& source, int y, stretch_scratch& scratch,
                   std::uint8_t* out) {
    const int s = scratch.row_offsets[static_cast<std::size_t>(y)];
    const int r0 = std::clamp(s, 0, source.rows - 1);
    const int r1 = std::clamp(s + 1, 0, source.rows - 1);
    const std::int16_t* upper = along_row(source, r0, r1, scratch);
    const std::int16_t* lower = along_row(source, r1, r0, scratch);
    blend_rows(upper, lower, scratch.row_weights[2 * static_cast<std::size_t>(y)],
               scratch.row_weights[2 * static_cast<std::size_t>(y) + 1], scratch.cols, out);
}

void stretch_bilinear(const matrix<std::uint8_t>& source, int rows, int cols,
                      matrix<std::uint8_t>& out, stretch_scratch& scratch) {
    prepare_stretch(source.rows, source.cols, rows, cols, scratch);
    out.resize(rows, cols);
    for (int y = 0; y < rows; ++y) {
        stretched_row(source, y, scratch, out.row(y));
    }
}
