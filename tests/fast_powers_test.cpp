// The normalisation's powers computed many at once: as close to the exact
// power as a float64 computation of it can be, or refused where they cannot.

#include "fast_powers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Inputs log-uniform over the range of smoothed energies a recording gives
// (from 0 to far above 2^31 times full scale), plus a few odd lengths so
// that rows of every remainder modulo the lanes are tried.
std::vector<double> energies(int n) {
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> exponent(-40.0, 200.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) {
        v = std::exp2(exponent(random));
    }
    x[0] = 0.0;
    return x;
}

// Within a few units of 2^-52 times the power's exponent of 2 (z in 2^z):
// a power known only through its logarithm is no closer, and exp and log
// of float64 numbers are not either. For the energies of recordings (z
// below 64) that is within 1.5e-14 relative.
TEST(FastPowers, MatchTheExactPowerAsFloat64Can) {
    const double offset = 1e-6;
    for (const double exponent : {0.98, 0.5, 0.02, 1.0, 2.0, 4.0}) {
        for (const int n : {1, 2, 3, 5, 129, 4099}) {
            const std::vector<double> x = energies(n);
            std::vector<double> out(x.size());
            ASSERT_TRUE(fast_negative_powers(x.data(), n, offset, exponent, out.data()));
            long double worst = 0.0L; // in units of the allowance
            for (std::size_t i = 0; i < x.size(); ++i) {
                const long double y =
                    static_cast<long double>(x[i]) + static_cast<long double>(offset);
                const long double z = -static_cast<long double>(exponent) * std::log2(y);
                const long double exact = std::exp2(z);
                const long double allowed = std::ldexp(4.0L + std::fabs(z), -52);
                worst = std::max(worst, std::fabs(out[i] - exact) / exact / allowed);
            }
            EXPECT_LT(worst, 1.0L) << "exponent " << exponent << ", " << n << " values";
        }
    }
}

TEST(FastPowers, RefuseInputsAndPowersOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct out_of_range {
        const char* name;
        double x;
        double offset;
        double exponent;
    };
    const out_of_range cases[] = {
        {"negative", -1.0, 1e-6, 0.98},
        {"zero, no offset", 0.0, 0.0, 0.98},
        {"subnormal", 1e-310, 0.0, 0.98},
        {"not a number", nan, 1e-6, 0.98},
        {"infinite", inf, 1e-6, 0.98},
        {"power below the normal range", 1e300, 1e-6, 4.0},
        {"power above the normal range", 0.0, 1e-300, 4.0},
    };
    for (const out_of_range& c : cases) {
        // The odd one out among ordinary values, in each lane and in the
        // last few values past the whole blocks.
        for (int at = 0; at < 7; ++at) {
            std::vector<double> x(7, 1.0);
            x[static_cast<std::size_t>(at)] = c.x;
            std::vector<double> out(x.size());
            EXPECT_FALSE(fast_negative_powers(x.data(), 7, c.offset, c.exponent, out.data()))
                << c.name << " at " << at;
        }
    }
}

TEST(FastPowers, SquareRootsAreStdSqrtsBitForBit) {
    std::vector<double> x = energies(131);
    const std::vector<double> given = x;
    square_roots(x.data(), static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i], std::sqrt(given[i])) << i;
    }
}

} // namespace
