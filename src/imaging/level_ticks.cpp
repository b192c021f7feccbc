#include "level_ticks.hpp"

#include "frequency_ticks.hpp"

#include <cmath>
#include <cstdint>

level_bar level_bar_of(const level_scale& scale) {
    return scale.below_top ? level_bar{-scale.range, 0.0} : level_bar{scale.low, scale.high};
}

std::vector<level_tick> level_ticks(const level_bar& bar) {
    std::vector<level_tick> ticks;
    const double step = round_step((bar.high - bar.low) / 6.0);
    // Whole multiples of the step, not sums of it, so that a mark at zero
    // reads "0" and not a rounding error, whatever the step.
    const double slack = 1e-9;
    const auto first = static_cast<std::int64_t>(std::ceil(bar.low / step - slack));
    const auto last = static_cast<std::int64_t>(std::floor(bar.high / step + slack));
    for (std::int64_t k = first; k <= last; ++k) {
        const double value = static_cast<double>(k) * step;
        ticks.push_back({value, (bar.high - value) / (bar.high - bar.low)});
    }
    return ticks;
}
