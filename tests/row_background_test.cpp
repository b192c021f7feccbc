#include "row_background.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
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
            for (std::size_t at = 0; at < n; at += n > 9 ? 37 : 1) {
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

} // namespace
