/*
 * Checks how a span of a recording is cut into windows, using plain frame counts and rates, so no
 * audio is read. plan_windows settles the number of windows, then window_at derives a single
 * window from the plan and an index. A table covers counts and file names, and two further tests
 * check frame positions, including ones past 32 bits.
 */
#include "window_plan.hpp"

#include <gtest/gtest.h>

namespace {

// One row of the table. The expected names are in window order, and an empty list means that the
// settings leave no window.
struct plan_case {
    const char* name;
    std::int64_t frame_num;
    std::int64_t sample_rate;
    run_settings settings;
    std::vector<std::string> expected_names;
};

// The defaults leave the span open: an end of -1 sets no limit, and 200 is more windows than the
// rows relying on it would produce.
run_settings settings_of(std::int64_t step, std::int64_t start = 0, std::int64_t end = -1,
                         std::int64_t number = 200, std::string out_dir = "") {
    run_settings s;
    s.step_seconds = step;
    s.start = start;
    s.end = end;
    s.number = number;
    s.out_dir = std::move(out_dir);
    return s;
}

// Only whole steps count: 441000 frames at 44100 Hz are 10 s, and 10 / 3 leaves 3 windows ending
// at second 9. Seconds are padded to at least four digits and grow beyond that, as 9999 to 10002
// shows. In the INT64_MAX row for the start, start plus step wouldn't fit in 64 bits, yet an empty
// plan is expected.
const plan_case plan_cases[] = {
    {"10 s, step 3: the tenth second is not pictured",
     441000,
     44100,
     settings_of(3),
     {"from_0000_to_0003.png", "from_0003_to_0006.png", "from_0006_to_0009.png"}},
    {"12 s, step 5, into out",
     12 * 44100,
     44100,
     settings_of(5, 0, -1, 200, "out"),
     {"out/from_0000_to_0005.png", "out/from_0005_to_0010.png"}},
    {"a separator of its own is kept",
     10,
     1,
     settings_of(5, 0, -1, 200, "out/"),
     {"out//from_0000_to_0005.png", "out//from_0005_to_0010.png"}},
    {"start 2, end 8",
     10 * 8000,
     8000,
     settings_of(3, 2, 8),
     {"from_0002_to_0005.png", "from_0005_to_0008.png"}},
    {"end beyond the recording is ignored",
     10 * 8000,
     8000,
     settings_of(5, 0, 30),
     {"from_0000_to_0005.png", "from_0005_to_0010.png"}},
    {"end 0 means no limit",
     6,
     1,
     settings_of(3, 0, 0),
     {"from_0000_to_0003.png", "from_0003_to_0006.png"}},
    {"number caps the count", 100, 1, settings_of(3, 0, -1, 1), {"from_0000_to_0003.png"}},
    {"number 0", 100, 1, settings_of(3, 0, -1, 0), {}},
    {"number negative", 100, 1, settings_of(3, 0, -1, -4), {}},
    {"span shorter than a step", 2 * 8000, 8000, settings_of(3), {}},
    {"frames short of a whole step", 3 * 8000 - 1, 8000, settings_of(3), {}},
    {"start at the end", 10, 1, settings_of(1, 10), {}},
    {"end before start", 100, 1, settings_of(3, 50, 20), {}},
    {"labels longer than four digits",
     10010,
     1,
     settings_of(3, 9999, -1, 2),
     {"from_9999_to_10002.png", "from_10002_to_10005.png"}},
    {"start at the limit of its type", 100, 1, settings_of(3, INT64_MAX), {}},
    {"step at the limit of its type", 100, 1, settings_of(INT64_MAX), {}},
    {"end and number at the limits",
     4,
     1,
     settings_of(2, 0, INT64_MAX, INT64_MAX),
     {"from_0000_to_0002.png", "from_0002_to_0004.png"}},
};

TEST(window_plan, counts_and_names_the_whole_windows_of_the_span) {
    for (const auto& c : plan_cases) {
        SCOPED_TRACE(c.name);
        const window_plan plan = plan_windows(c.settings, c.frame_num, c.sample_rate);
        std::vector<std::string> names;
        // Walking up to max_image_num lets the one comparison below check both the count and the
        // names.
        for (std::int64_t i = 0; i < plan.max_image_num; ++i) {
            names.push_back(window_at(plan, i).out_file_name);
        }
        EXPECT_EQ(names, c.expected_names);
    }
}

TEST(window_plan, windows_abut_and_start_on_their_second_label) {
    // From second 2 to 20 there are 18 s, which is exactly 6 steps of 3, so the last window ends
    // on the last frame.
    const window_plan plan = plan_windows(settings_of(3, 2), 20 * 44100, 44100);
    ASSERT_EQ(plan.max_image_num, 6);
    std::int64_t expected_start = 2 * 44100;
    for (std::int64_t i = 0; i < plan.max_image_num; ++i) {
        const window w = window_at(plan, i);
        EXPECT_EQ(w.start_index, expected_start);
        EXPECT_EQ(w.start_index, w.cur_start_second * 44100);
        EXPECT_EQ(w.end_index - w.start_index, 3 * 44100);
        // Taking the next start from this end makes a gap or an overlap between neighbours fail.
        expected_start = w.end_index;
    }
    EXPECT_LE(expected_start, 20 * 44100);
}

TEST(window_plan, frame_positions_of_long_recordings_do_not_overflow) {
    // A day-long window at 192 kHz, far beyond 32-bit frame positions.
    const std::int64_t rate = 192000;
    // The span runs from day 1 to the end of day 3, giving two windows. The second ends at frame
    // 259200 * 192000 = 49766400000, while a signed 32-bit position stops near 2.1 billion.
    const window_plan plan = plan_windows(settings_of(86400, 86400), 3 * 86400 * rate, rate);
    ASSERT_EQ(plan.max_image_num, 2);
    const window w = window_at(plan, 1);
    EXPECT_EQ(w.start_index, 2 * 86400 * rate);
    EXPECT_EQ(w.end_index, 3 * 86400 * rate);
    EXPECT_EQ(w.out_file_name, "from_172800_to_259200.png");
}

} // namespace
