#include "pcen_batches.hpp"

#include "run_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// A window's values, whichever way its lead-in comes: frames handed over
// already, frames still being made as it starts (its own handed over first,
// then waited for), or no hand-over at all (the lead-in computed from the
// samples before it). All must be the same bits.
TEST(pcen_batches, a_window_given_waiting_for_or_computing_its_lead_in_has_the_same_values) {
    const int rate = 8000;
    const std::int64_t length = rate; // 1-s windows: a lead-in of 6.6 s reaches 7 back
    const int target = 8;
    std::vector<double> samples(static_cast<std::size_t>((target + 2) * length));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 3000.0 * std::sin(0.01 * static_cast<double>(i) * (1.0 + 1e-4 * i)) +
                     static_cast<double>((i * 7919) % 211);
    }
    run_settings settings;
    settings.step_seconds = 1;
    settings.pcen = true;
    const run_plan plan =
        plan_run(settings, {rate, 1, static_cast<std::int64_t>(samples.size())}, {1, 1ULL << 32});
    const window_analysis& analysis = plan.analysis;
    ASSERT_TRUE(pcen_holds_window(analysis));
    ASSERT_GE(pcen_lead_windows(analysis), 7);

    std::map<std::int64_t, std::shared_ptr<const matrix<double>>> board;
    int waits = 0;               // asks that would wait
    int waits_after_handing = 0; // of them, after the window handed its own over
    power_scratch power;
    pcen_scratch scratch;
    // Window `number`'s values, a segment's rows after another's; with
    // `neighbours`, the frames the windows before handed over, given when
    // asked without waiting only if `given_at_once` (else as if still being
    // made).
    const auto values_of = [&](std::int64_t number, bool neighbours, bool given_at_once) {
        const std::int64_t start = number * length;
        sample_source read(
            [&, start](std::int64_t offset, std::int64_t count, double* out) {
                ASSERT_GE(start + offset, 0);
                ASSERT_LE(start + offset + count, static_cast<std::int64_t>(samples.size()));
                std::copy_n(samples.begin() + start + offset, count, out);
            },
            start, static_cast<std::int64_t>(samples.size()) - start - length);
        window_neighbours around;
        around.windows_before = number;
        around.hand_over = [&, number](std::shared_ptr<const matrix<double>> rows) {
            board[number] = std::move(rows);
        };
        around.handed_over = [&, number, given_at_once](int back, bool wait) {
            waits += wait ? 1 : 0;
            waits_after_handing += wait && board.count(number) > 0 ? 1 : 0;
            const auto found = board.find(number - back);
            return (wait || given_at_once) && found != board.end() ? found->second : nullptr;
        };
        if (neighbours) {
            read.neighbours = &around;
        }
        std::vector<double> values;
        pcen_batches(read, analysis, rate, power, scratch,
                     [&values](const matrix<double>& rows, int) {
                         values.insert(values.end(), rows.values.begin(), rows.values.end());
                     });
        return values;
    };
    for (std::int64_t number = 0; number < target; ++number) {
        values_of(number, true, true);
    }
    const std::vector<double> given = values_of(target, true, true);
    board.erase(target);
    waits = 0;
    waits_after_handing = 0;
    const std::vector<double> waited = values_of(target, true, false);
    // Short beside its lead-in, it hands its own frames over before it waits
    // for any: two workers never wait for each other.
    EXPECT_GT(waits, 0);
    EXPECT_EQ(waits_after_handing, waits);
    const std::vector<double> computed = values_of(target, false, false);
    ASSERT_EQ(given.size(), static_cast<std::size_t>(analysis.layout.segment_num) *
                                static_cast<std::size_t>(analysis.axis.row_num));
    EXPECT_EQ(waited, given);
    EXPECT_EQ(computed, given);
}

} // namespace
