/*
 * Checks percentile_picks_in against slower ways to the same answer: percentile_picks_of run over
 * a whole copy of the row, and the row sorted outright. Rows of several kinds and lengths come
 * from generators with fixed seeds, so a failure repeats from run to run. Within a test one
 * selection_scratch goes through all the calls, from long rows back to short ones, so anything a
 * call leaves in it that the next can't bear shows up as a wrong pick.
 */
#include "percentile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Narrowed or not, the picks are those of selecting among every value:
// long rows, rows of many equal values, rows in order and against it, at
// the ends and between ranks.
TEST(percentile, narrowing_long_rows_picks_what_selecting_among_all_does) {
    std::mt19937_64 random(20261219);
    std::exponential_distribution<double> power(1.0);
    const auto made = [&](const std::string& kind, std::size_t n) {
        std::vector<double> values(n);
        for (double& v : values) {
            v = power(random);
            // Rounding down makes ties: 0.3 becomes 0 and 1.7 becomes 3, so a long row holds few
            // distinct values.
            if (kind == "few values") {
                v = std::floor(v * 2.0);
            }
        }
        if (kind == "ascending") {
            std::sort(values.begin(), values.end());
        } else if (kind == "descending") {
            // Sorting through reverse iterators puts the smallest value last, which is descending
            // order from the front.
            std::sort(values.rbegin(), values.rend());
        }
        return values;
    };
    selection_scratch work;
    for (const char* kind : {"random", "few values", "ascending", "descending"}) {
        for (const std::size_t n : {1u, 2u, 511u, 512u, 3001u, 20000u}) {
            const std::vector<double> values = made(kind, n);
            for (const double p : {0.0, 2.5, 10.0, 50.0, 90.0, 99.9, 100.0}) {
                SCOPED_TRACE(std::string(kind) + ", " + std::to_string(n) + " values, p" +
                             std::to_string(p));
                // A copy is handed over, so that whatever the reference does to its order,
                // percentile_picks_in still sees the row as it was made.
                std::vector<double> all = values;
                const percentile_picks expected = percentile_picks_of(all, p);
                const percentile_picks got = percentile_picks_in(values.data(), n, p, work);
                EXPECT_EQ(got.low, expected.low);
                EXPECT_EQ(got.high, expected.high);
                EXPECT_EQ(got.fraction, expected.fraction);
                EXPECT_EQ(got.single, expected.single);
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                // The rank at or below the percentile: for 512 values and p 2.5, 0.025 * 511 =
                // 12.775, so rank 12. With one value it is rank 0 at every p.
                const auto below = static_cast<std::size_t>(std::floor(p / 100.0 * (n - 1)));
                EXPECT_EQ(got.low, sorted[std::min(below, n - 1)]);
            }
        }
    }
}

// Selected among by buckets of their bits or among all, the picks are the
// order statistics sorting finds, at every rank and between ranks: values
// on the edges of buckets, ties, zeros, subnormals, infinities, spreads
// over the whole range of doubles, negatives and -0 (selected among all),
// rows shorter and longer than bucketing needs; one scratch throughout,
// its counts left clear for the next row.
TEST(percentile, picks_by_buckets_are_the_order_statistics_at_every_rank) {
    std::mt19937_64 random(20261220);
    std::exponential_distribution<double> power(1.0);
    const double infinity = std::numeric_limits<double>::infinity();
    // Neighbouring doubles on both sides of a change in the high bits: 1.0625 begins 0x3ff1, the
    // double just below it 0x3ff0.
    const std::vector<double> edges = {1.0, std::nextafter(1.0, 0.0), 1.0625,
                                       std::nextafter(1.0625, 0.0), 2.0, 0.5};
    const std::vector<double> extremes = {0.0, 5e-324, 1e-310, 1e-300, 1.0, 1e300,
                                          std::numeric_limits<double>::max(), infinity};
    // Since -0.0 == 0.0, the comparisons below accept either zero where the two tie.
    const std::vector<double> signed_values = {-3.0, -0.0, 0.0, 1.0, -1e300, 2.5};
    const auto pick = [&random](const std::vector<double>& among) {
        return among[random() % among.size()];
    };
    const struct {
        const char* name;
        std::function<double()> value;
    } kinds[] = {
        {"powers", [&] { return power(random); }},
        {"powers and zeros", [&] { return random() % 2 == 0 ? 0.0 : power(random); }},
        {"ties", [&] { return std::floor(power(random) * 2.0); }},
        {"all equal", [] { return 3.0; }},
        {"bucket edges", [&] { return pick(edges); }},
        {"extremes", [&] { return pick(extremes); }},
        {"signed", [&] { return pick(signed_values) * power(random); }},
    };
    selection_scratch work;
    for (const auto& kind : kinds) {
        for (const std::size_t n : {1u, 2u, 255u, 256u, 257u, 1000u, 9001u}) {
            std::vector<double> values(n);
            std::generate(values.begin(), values.end(), kind.value);
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            // Up to 599 values every rank is tried; 9001 values give a step of 30, which still
            // ends on the last rank, 9000.
            const std::size_t step = std::max<std::size_t>(1, n / 300);
            for (std::size_t rank = 0; rank < n; rank += step) {
                for (const double past : {0.0, 0.5}) {
                    // One value has no ranks to divide by, so any p will do. Otherwise rank 128
                    // and a half of 257 values is p 50.1953125; the half past the last rank is cut
                    // to 100.
                    const double p =
                        n == 1 ? 50.0 : std::min(100.0, 100.0 * (rank + past) / (n - 1));
                    SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n) +
                                 " values, p" + std::to_string(p));
                    // Worked back from p rather than taken from `rank`: p may have been rounded so
                    // that this falls just under a whole number, and the rank below is then one
                    // less.
                    const double at = p / 100.0 * static_cast<double>(n - 1);
                    const auto below = std::min(static_cast<std::size_t>(at), n - 1);
                    const auto above = std::min(below + 1, n - 1);
                    const percentile_picks got = percentile_picks_in(values.data(), n, p, work);
                    EXPECT_EQ(got.low, sorted[below]);
                    EXPECT_EQ(got.single, above == below);
                    // At the last rank there is no value above, so `single` is expected and `high`
                    // is left unchecked.
                    if (above != below) {
                        EXPECT_EQ(got.high, sorted[above]);
                    }
                    EXPECT_TRUE(std::all_of(work.counts.begin(), work.counts.end(),
                                            [](std::uint32_t c) { return c == 0; }));
                }
            }
        }
    }
}

} // namespace
