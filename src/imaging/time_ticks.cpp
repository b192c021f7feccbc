/*
 * Turns a minimum spacing into a readable step, then lists that step's multiples inside a span and
 * counts the decimals they need. The functions keep no state, so the caller carries the step from
 * one to the next.
 */
#include "time_ticks.hpp"

#include "frequency_ticks.hpp"

#include <cmath>

bool marked_on_a_clock(std::int64_t span_seconds) {
    return span_seconds >= 60;
}

double time_step(double least, bool clock) {
    if (!clock) {
        return round_step(least);
    }
    constexpr double clock_steps[] = {1,   2,   5,    10,   15,   30,    60,    120,  300,
                                      600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    // The table must stay ascending, since the first entry that fits is returned.
    for (const double step : clock_steps) {
        if (step >= least) {
            return step;
        }
    }
    constexpr double day = 86400.0;
    // 100000 s is 1.16 days, giving 172800.
    return day * std::ceil(least / day);
}

std::vector<double> times_between(std::int64_t from_second, std::int64_t to_second, double step) {
    std::vector<double> times;
    const double slack = 1e-9;
    const auto from = static_cast<double>(from_second);
    const auto to = static_cast<double>(to_second);
    // Floor plus one skips a multiple lying on the start: from 60 by 15, k begins at 5, giving 75.
    const auto first = static_cast<std::int64_t>(std::floor(from / step + slack)) + 1;
    for (std::int64_t k = first;; ++k) {
        const double t = static_cast<double>(k) * step;
        if (t >= to - slack * step) {
            break;
        }
        times.push_back(t);
    }
    return times;
}

int step_decimals(double step) {
    int decimals = 0;
    // A step of 1, 2 or 5 times a power of ten needs as many decimals as
    // its power is below 1; 0.25-like steps are not made here.
    while (decimals < 9 && std::abs(step - std::round(step)) > 1e-9 * std::max(1.0, step)) {
        step *= 10.0;
        ++decimals;
    }
    return decimals;
}
