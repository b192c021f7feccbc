#include "power_spectrogram.hpp"
#include "window_levels.hpp"

#include "opencv_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <optional>

namespace {

std::vector<double> chirp(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        x[i] = 5000.0 * std::sin(2.0 * 3.14159265358979 * (50.0 + 900.0 * t) * t) +
               static_cast<double>((i * 7919) % 101);
    }
    return x;
}

TEST(window_levels, read_a_batch_at_a_time_equal_the_levels_of_the_whole_window) {
    level_scratch scratch; // one scratch for every case, as a worker keeps it
    // Windows of 1 and 255 samples (one short segment), and of segment
    // counts on both sides of whole batches.
    for (const std::size_t segment_num : {0, 1, 255, 256, 257, 512, 600}) {
        for (const std::size_t extra : {std::size_t{0}, std::size_t{200}}) {
            const std::size_t n =
                segment_num == 0 ? 1 + 127 * extra / 100 : segment_num * 224 + 32 + extra;
            SCOPED_TRACE(n);
            const std::vector<double> samples = chirp(n);
            std::int64_t next = 0;
            const sample_source read = [&](std::int64_t offset, std::int64_t count, double* out) {
                EXPECT_EQ(offset, next); // in order, nothing read twice
                ASSERT_LE(offset + count, static_cast<std::int64_t>(n));
                std::copy_n(samples.begin() + offset, count, out);
                next = offset + count;
            };
            const cv::Mat streamed =
                mat_of(window_levels(read, static_cast<std::int64_t>(n), 8000, scratch));
            const cv::Mat whole = mat_of(level_matrix(power_spectra(samples, 8000)));
            ASSERT_EQ(streamed.size(), whole.size());
            EXPECT_EQ(cv::norm(streamed, whole, cv::NORM_INF), 0.0);
        }
    }
}

// Each segment's mean summed in order, as std::accumulate does, and its
// powers from the transform worked term by term, in long double.
void expect_the_definition(const std::vector<double>& x, const segment_layout& layout,
                           int first_bin, int bin_num, const matrix<double>& power) {
    const int length = layout.length;
    const std::vector<double> taper = tukey_taper(length);
    const long double sum_w2 = std::inner_product(taper.begin(), taper.end(), taper.begin(), 0.0L);
    std::vector<double> means(static_cast<std::size_t>(layout.segment_num));
    segment_means(x.data(), layout.segment_num, layout, means.data());
    ASSERT_EQ(power.rows, layout.segment_num);
    ASSERT_EQ(power.cols, bin_num);
    for (int j = 0; j < layout.segment_num; ++j) {
        const auto at = static_cast<std::ptrdiff_t>(j) * layout.hop;
        const double mean = std::accumulate(x.begin() + at, x.begin() + at + length, 0.0) / length;
        EXPECT_EQ(means[static_cast<std::size_t>(j)], mean) << "segment " << j;
        for (int k = first_bin; k < first_bin + bin_num; ++k) {
            std::complex<long double> sum = 0.0L;
            for (int n = 0; n < length; ++n) {
                const long double angle = -2.0L * 3.14159265358979323846264L * k * n / length;
                sum += static_cast<long double>((x[static_cast<std::size_t>(at + n)] - mean) *
                                                taper[static_cast<std::size_t>(n)]) *
                       std::polar(1.0L, angle);
            }
            const bool doubled = k > 0 && (length % 2 == 1 || k < length / 2);
            const long double expected =
                std::norm(sum) / (8000.0L * sum_w2) * (doubled ? 2.0L : 1.0L);
            EXPECT_NEAR(power.at(j, k - first_bin), static_cast<double>(expected),
                        1e-9 * static_cast<double>(expected) + 1e-12)
                << "segment " << j << " of " << layout.segment_num << ", bin " << k << " of length "
                << length;
        }
    }
}

TEST(segment_power, equals_the_definition_for_any_length_segment_count_and_bins) {
    struct case_of {
        int length;
        int overlap;
        int segment_num;
        int first_bin;
        int bin_num; // -1: to the last bin
    };
    // Segment counts below, at and past the eight summed side by side;
    // even and odd lengths with the bins from 0 Hz, from within and up to
    // the half-rate bin, so that doubling starts and ends at every edge;
    // a segment of one sample.
    const case_of cases[] = {
        {256, 32, 1, 0, -1},  {256, 32, 7, 0, -1},    {256, 32, 8, 0, -1},  {256, 32, 17, 0, -1},
        {256, 32, 9, 1, 127}, {256, 32, 10, 100, -1}, {255, 31, 11, 0, -1}, {255, 3, 9, 120, 8},
        {12, 0, 19, 0, -1},   {7, 6, 16, 3, 1},       {1, 0, 13, 0, -1},
    };
    for (const case_of& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.segment_num) *
                                  static_cast<std::size_t>(c.length - c.overlap) +
                              static_cast<std::size_t>(c.overlap);
        const segment_layout layout = layout_segments(n, c.length, c.overlap);
        ASSERT_EQ(layout.segment_num, c.segment_num);
        std::vector<double> x = chirp(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = x[i] / 7.0 + 0.1 * static_cast<double>(i % 3); // sums that depend on order
        }
        real_transform transform = make_real_transform(c.length);
        matrix<double> power;
        power.resize(c.segment_num + 5, 300); // larger, and not zero, as a worker leaves it
        std::fill(power.values.begin(), power.values.end(), 1e300);
        segment_power(x.data(), c.segment_num, layout, tukey_taper(c.length), 8000, transform,
                      power, c.first_bin, c.bin_num);
        const int bin_num = c.bin_num < 0 ? c.length / 2 + 1 - c.first_bin : c.bin_num;
        expect_the_definition(x, layout, c.first_bin, bin_num, power);
    }
}

// The powers of every segment of `analysis`, read from `samples` in order.
matrix<double> batch_powers(const std::vector<double>& samples, const window_analysis& analysis,
                            power_scratch& scratch) {
    std::int64_t next = 0;
    const auto size = static_cast<std::int64_t>(samples.size());
    const sample_source read = [&](std::int64_t offset, std::int64_t count, double* out) {
        EXPECT_EQ(offset, next); // in order, nothing read twice
        EXPECT_LE(offset + count, size);
        std::copy_n(samples.begin() + offset, count, out);
        next = offset + count;
    };
    matrix<double> power;
    power.resize(analysis.layout.segment_num, analysis.axis.row_num);
    power_batches(read, analysis, 8000, scratch, [&power](const matrix<double>& rows, int first) {
        std::copy(rows.values.begin(), rows.values.end(), power.row(first));
    });
    return power;
}

TEST(power_batches, centred_windows_equal_their_padded_copies_read_once_in_order) {
    power_scratch scratch;
    struct case_of {
        std::size_t sample_num;
        int length;
        std::optional<int> overlap;
    };
    // Windows shorter than a segment (down to one and two samples), segments
    // of one batch each (4096 samples), hops of a whole segment and of one
    // sample, a window that is a whole number of hops, odd lengths.
    const case_of cases[] = {
        {1, 256, {}},    {2, 256, {}},     {3, 256, {}},     {37, 256, {}},
        {255, 256, {}},  {256, 256, {}},   {1000, 400, 200}, {1001, 7, 0},
        {600, 300, 299}, {5000, 4096, 96}, {9000, 4096, {}}, {20000, 255, 2},
    };
    for (const centring mode : {centring::reflect, centring::constant}) {
        for (const case_of& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.sample_num << " samples, L " << c.length
                                              << ", mode " << centring_names[int(mode)]);
            const std::vector<double> x = chirp(c.sample_num);
            window_analysis centred;
            centred.layout = layout_segments(c.sample_num, c.length, c.overlap, true);
            centred.estimator.centre = mode;
            centred.axis = whole_linear_axis(centred.layout.length, 8000);
            const int pad = centred.layout.pad;
            ASSERT_EQ(pad, centred.layout.length / 2);
            // The padded copy as numpy's pad gives it.
            std::vector<double> padded(c.sample_num + 2 * static_cast<std::size_t>(pad), 0.0);
            std::copy(x.begin(), x.end(), padded.begin() + pad);
            if (mode == centring::reflect) {
                for (int j = 1; j <= pad; ++j) {
                    padded[static_cast<std::size_t>(pad - j)] = x[static_cast<std::size_t>(j)];
                    padded[static_cast<std::size_t>(pad) + c.sample_num - 1 +
                           static_cast<std::size_t>(j)] = x[c.sample_num - 1 - std::size_t(j)];
                }
            }
            window_analysis plain = centred;
            plain.estimator.centre = centring::none;
            plain.layout =
                layout_segments(padded.size(), centred.layout.length, centred.layout.overlap);
            ASSERT_EQ(plain.layout.segment_num, centred.layout.segment_num);
            const matrix<double> got = batch_powers(x, centred, scratch);
            const matrix<double> expected = batch_powers(padded, plain, scratch);
            EXPECT_EQ(got.values, expected.values);
        }
    }
}

// The next of a xorshift sequence from `state`, in [0, 1): the same values
// every run.
double uniform_number(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
}

} // namespace

TEST(levels_between, finds_each_level_as_level_between_does) {
    // Scales whose span times 255 over the span rounds either way, and
    // values at and around each end, beyond them, NaN and infinities, in
    // every count short of and past whole blocks of lanes.
    std::vector<double> values = {0.0, -0.0, std::nan(""), INFINITY, -INFINITY, 1e308, -1e308};
    std::uint64_t state = 88172645463325252ULL;
    const auto next_random = [&state] { return uniform_number(state); };
    for (int scale = 0; scale < 200; ++scale) {
        const double low = (next_random() - 0.5) * 10.0;
        const double high = low + 0.001 + next_random() * 7.0;
        std::vector<double> row = values;
        for (const double end : {low, high}) {
            row.insert(row.end(),
                       {end, std::nextafter(end, -INFINITY), std::nextafter(end, INFINITY)});
        }
        for (int i = 0; i < 40; ++i) {
            row.push_back(low - 1.0 + next_random() * (high - low + 2.0));
        }
        for (std::size_t count = 0; count <= row.size(); count += (count < 9 ? 1 : 13)) {
            std::vector<std::uint8_t> got(count, 77);
            levels_between(row.data(), static_cast<int>(count), low, high, got.data());
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(got[k], level_between(row[k], low, high))
                    << row[k] << " on " << low << ".." << high << ", " << count << " values";
            }
        }
    }
}

TEST(scaled_levels_of, finds_the_levels_of_powers_floored_scaled_and_floored_again) {
    // The levels of a background's scale, of powers over a row's background
    // as they were first written out: max(max(p factor, 1e-10) over, 1). Rows
    // of backgrounds from below the floor to far above it, NaN and infinite
    // (over 0), on 0 to 40 dB and on a scale whose 0 dB is a level above 0.
    std::uint64_t state = 2463534242ULL;
    const auto next_random = [&state] { return uniform_number(state); };
    std::vector<double> powers = {
        0.0, 1e-300,       1e-10, std::nextafter(1e-10, 0.0),
        1.0, std::nan(""), 1e300, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 200; ++i) {
        powers.push_back(std::pow(10.0, (next_random() - 0.5) * 30.0));
    }
    for (const double low : {0.0, -5.0}) {
        level_scale table;
        table.decibels = true;
        table.low = low;
        table.high = low + 30.0;
        const level_thresholds thresholds = thresholds_of(table);
        for (const double factor : {1.0, 1.0 / 1073741824.0}) {
            const double infinity = std::numeric_limits<double>::infinity();
            for (const double background :
                 {-100.0, -37.2, 0.0, 12.5, 80.0, 150.0, -infinity, infinity, std::nan("")}) {
                const double over = std::pow(10.0, -background / 10.0);
                std::vector<double> scaled;
                for (const double power : powers) {
                    const double p = power * factor;
                    const double above = (p < 1e-10 ? 1e-10 : p) * over;
                    scaled.push_back(above < 1.0 ? 1.0 : above);
                }
                std::vector<std::uint8_t> expected(powers.size());
                levels_of(scaled.data(), static_cast<int>(scaled.size()), thresholds,
                          expected.data());
                power_scaling scaling;
                scaling.factor = factor;
                scaling.floor = 1e-10;
                scaling.scale = over;
                scaling.least = 1.0;
                std::vector<std::uint8_t> got(powers.size(), 77);
                scaled_levels_of(powers.data(), static_cast<int>(powers.size()), scaling,
                                 thresholds, got.data());
                EXPECT_EQ(got, expected) << "background " << background << " dB, factor " << factor
                                         << ", scale from " << low;
            }
        }
    }
}
