#include "row_background.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A NaN anywhere in a row, in the pairs compared at once or in the few
// left after them, makes its background NaN for every statistic; an
// infinite power is not taken for one.
TEST(row_background, a_nan_anywhere_in_a_row_makes_it_nan_and_infinity_does_not) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    selection_scratch work;
    for (const background_statistic statistic :
         {background_statistic::median, background_statistic::mean,
          background_statistic::percentile}) {
        background_plan plan;
        plan.on = true;
        plan.statistic = statistic;
        plan.percentile = statistic == background_statistic::percentile ? 10.0 : 50.0;
        for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 300u}) {
            for (std::size_t at = 0; at < n; at += (n > 9 ? 37 : 1)) {
                SCOPED_TRACE(std::to_string(n) + " powers, NaN at " + std::to_string(at));
                std::vector<double> powers(n, 2.0);
                powers[at] = nan;
                EXPECT_TRUE(std::isnan(row_background(powers.data(), n, plan, 1.0, work)));
                // Interpolating towards an infinite rank is NaN, as numpy's
                // is: the mean alone tells infinity from NaN.
                powers[at] = infinity;
                if (statistic == background_statistic::mean) {
                    EXPECT_EQ(row_background(powers.data(), n, plan, 1.0, work), infinity);
                }
            }
        }
    }
}

// The mean as it was first written, one power at a time: four products,
// power i in product i mod 4, renormalised after every 2048 powers.
double mean_one_at_a_time(const std::vector<double>& powers, double factor) {
    double mantissa[4] = {1.0, 1.0, 1.0, 1.0};
    std::int64_t exponent = 0;
    bool infinite = false;
    for (std::size_t i = 0; i < powers.size(); ++i) {
        double p = powers[i] * factor;
        infinite |= p == HUGE_VAL;
        p = p < 1e-10 ? 1e-10 : p;
        int shift = 0;
        const double m = std::frexp(p, &shift); // p = m 2^shift, m in [0.5, 1)
        exponent += shift - 1;
        mantissa[i % 4] *= 2.0 * m;
        if (i % 2048 == 2047) {
            for (double& product : mantissa) {
                product = std::frexp(product, &shift);
                exponent += shift;
            }
        }
    }
    if (infinite) {
        return HUGE_VAL;
    }
    double log2_product = static_cast<double>(exponent);
    for (const double m : mantissa) {
        log2_product += std::log2(m);
    }
    return 10.0 * std::log10(2.0) * log2_product / static_cast<double>(powers.size());
}

// The mean of a row's decibels, made two powers at once, is the very
// double made one at a time: rows ending inside and at the edges of the
// blocks of four and of the renormalising, powers over many decades, with
// zeros, times a factor, and an infinite power among the blocks or after
// them.
TEST(row_background, the_mean_made_two_at_once_is_the_one_made_one_at_a_time) {
    std::mt19937_64 random(20261221);
    std::exponential_distribution<double> power(1.0);
    std::uniform_real_distribution<double> decades(-14.0, 14.0);
    background_plan plan;
    plan.on = true;
    plan.statistic = background_statistic::mean;
    selection_scratch work;
    for (const std::size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 2047u, 2048u, 2049u, 2051u, 4100u, 9001u}) {
        for (const double factor : {1.0, 3.7e-5}) {
            std::vector<double> powers(n);
            for (double& p : powers) {
                p = random() % 10 == 0 ? 0.0 : power(random) * std::pow(10.0, decades(random));
            }
            SCOPED_TRACE(std::to_string(n) + " powers, factor " + std::to_string(factor));
            EXPECT_EQ(row_background(powers.data(), n, plan, factor, work),
                      mean_one_at_a_time(powers, factor));
            powers[n - 1] = HUGE_VAL;
            EXPECT_EQ(row_background(powers.data(), n, plan, factor, work), HUGE_VAL);
            powers[n - 1] = 1.0;
            powers[0] = HUGE_VAL;
            EXPECT_EQ(row_background(powers.data(), n, plan, factor, work), HUGE_VAL);
        }
    }
}

// The context reaches as far as a frame lies wholly within one window's
// length of the window and within what the recording holds around it,
// and no further: the frames at its ends lie inside, the next ones out.
TEST(row_background, the_context_ends_where_a_frame_would_leave_it) {
    struct layout_case {
        std::size_t sample_num;
        int length;
        bool centred;
    };
    for (const layout_case c : {layout_case{16000, 256, false}, layout_case{16000, 400, true},
                                layout_case{9000, 1024, false}, layout_case{300, 256, false},
                                layout_case{5, 256, true}}) {
        const segment_layout layout =
            layout_segments(c.sample_num, c.length, std::nullopt, c.centred);
        const std::int64_t span = layout.sample_num;
        for (const std::int64_t held :
             {std::int64_t{0}, std::int64_t{1}, span / 3, span - 1, span, 4 * span}) {
            SCOPED_TRACE(std::to_string(c.sample_num) + " samples, segments of " +
                         std::to_string(c.length) + ", " + std::to_string(held) + " held");
            const context_span context = context_of(layout, held, held);
            const std::int64_t room = std::min(held, span);
            // Frame j covers samples [j hop - pad, j hop - pad + length).
            const auto start = [&layout](std::int64_t j) { return j * layout.hop - layout.pad; };
            ASSERT_LE(context.first, 0);
            if (context.first < 0) {
                EXPECT_GE(start(context.first), -room);
            }
            EXPECT_LT(start(context.first - 1), -room);
            ASSERT_GE(context.end, layout.segment_num);
            if (context.end > layout.segment_num) {
                EXPECT_LE(start(context.end - 1) + layout.length, span + room);
            }
            EXPECT_GT(start(context.end) + layout.length, span + room);
        }
    }
}

// Frames are counted in runs of `run`, one run in every `stride` runs'
// length, on both sides of frame 0, and counted_between counts them.
TEST(row_background, counted_frames_come_in_runs_on_both_sides_of_the_window) {
    for (const auto& [stride, run] :
         {std::pair{4, 8}, std::pair{6, 8}, std::pair{5, 1}, std::pair{1, 3}}) {
        background_plan plan;
        plan.stride = stride;
        plan.run = run;
        const std::int64_t period = static_cast<std::int64_t>(stride) * run;
        for (std::int64_t j = -3 * period; j < 3 * period; ++j) {
            const std::int64_t phase = ((j % period) + period) % period;
            ASSERT_EQ(is_counted(plan, j), phase < run) << "frame " << j;
        }
        for (std::int64_t a = -2 * period - 3; a < 2 * period; a += 5) {
            for (std::int64_t b = a; b < 2 * period + 7; ++b) {
                std::int64_t expected = 0;
                for (std::int64_t j = a; j < b; ++j) {
                    expected += is_counted(plan, j) ? 1 : 0;
                }
                ASSERT_EQ(counted_between(plan, a, b), expected) << a << " .. " << b;
            }
        }
    }
}

} // namespace
