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

} // namespace

void stretch_bilinear(const matrix<std::uint8_t>& source, int rows, int cols,
                      matrix<std::uint8_t>& out, stretch_scratch& scratch) {
    axis_weights(source.cols, cols, true, scratch.col_offsets, scratch.col_weights);
    axis_weights(source.rows, rows, false, scratch.row_offsets, scratch.row_weights);
    out.resize(rows, cols);
    scratch.upper.resize(static_cast<std::size_t>(cols));
    scratch.lower.resize(static_cast<std::size_t>(cols));
    int upper_row = -1; // the source rows whose stretch scratch holds
    int lower_row = -1;
    for (int y = 0; y < rows; ++y) {
        const int s = scratch.row_offsets[static_cast<std::size_t>(y)];
        const int r0 = std::clamp(s, 0, source.rows - 1);
        const int r1 = std::clamp(s + 1, 0, source.rows - 1);
        if (r0 == lower_row) {
            std::swap(scratch.upper, scratch.lower);
            std::swap(upper_row, lower_row);
        }
        if (r0 != upper_row) {
            stretch_row(source.row(r0), source.cols, scratch, cols, scratch.upper.data());
            upper_row = r0;
        }
        if (r1 != lower_row) {
            if (r1 == upper_row) {
                scratch.lower = scratch.upper;
            } else {
                stretch_row(source.row(r1), source.cols, scratch, cols, scratch.lower.data());
            }
            lower_row = r1;
        }
        blend_rows(scratch.upper.data(), scratch.lower.data(),
                   scratch.row_weights[2 * static_cast<std::size_t>(y)],
                   scratch.row_weights[2 * static_cast<std::size_t>(y) + 1], cols, out.row(y));
    }
}
