#include "percentile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
            if (kind == "few values") {
                v = std::floor(v * 2.0);
            }
        }
        if (kind == "ascending") {
            std::sort(values.begin(), values.end());
        } else if (kind == "descending") {
            std::sort(values.rbegin(), values.rend());
        }
        return values;
    };
    std::vector<double> work;
    for (const char* kind : {"random", "few values", "ascending", "descending"}) {
        for (const std::size_t n : {1u, 2u, 511u, 512u, 3001u, 20000u}) {
            const std::vector<double> values = made(kind, n);
            for (const double p : {0.0, 2.5, 10.0, 50.0, 90.0, 99.9, 100.0}) {
                SCOPED_TRACE(std::string(kind) + ", " + std::to_string(n) + " values, p" +
                             std::to_string(p));
                std::vector<double> all = values;
                const percentile_picks expected = percentile_picks_of(all, p);
                const percentile_picks got = percentile_picks_in(values.data(), n, p, work);
                EXPECT_EQ(got.low, expected.low);
                EXPECT_EQ(got.high, expected.high);
                EXPECT_EQ(got.fraction, expected.fraction);
                EXPECT_EQ(got.single, expected.single);
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                const auto below = static_cast<std::size_t>(std::floor(p / 100.0 * (n - 1)));
                EXPECT_EQ(got.low, sorted[std::min(below, n - 1)]);
            }
        }
    }
}

} // namespace
