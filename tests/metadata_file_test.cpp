#include "metadata_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The numbers of the JSON list `name` holds in `text`.
std::vector<double> listed(const std::string& text, const std::string& name) {
    const std::size_t open = text.find("\"" + name + "\": [");
    EXPECT_NE(open, std::string::npos) << name;
    std::vector<double> values;
    const char* at = text.c_str() + text.find('[', open) + 1;
    while (*at != ']' && *at != '\0') {
        char* end = nullptr;
        values.push_back(std::strtod(at, &end));
        at = end;
        while (*at == ',' || *at == ' ') {
            ++at;
        }
    }
    return values;
}

// Each column's time is the centre of its segment: half a segment into the
// window for the first of plain segments, the window's start for the
// first of centred ones (padded by half a segment before it), each next
// one a hop later (fails when the pad is added instead of taken away).
TEST(metadata_file, column_times_are_the_centres_of_their_segments) {
    const struct {
        centring centre;
        double first_second;
    } cases[] = {
        {centring::none, 128.0 / 8000}, {centring::constant, 0.0}, {centring::reflect, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.centre));
        run_settings settings;
        settings.step_seconds = 1;
        settings.segment = 256;
        settings.hop = 64;
        settings.estimator.centre = c.centre;
        const run_plan plan = plan_run(settings, {8000, 1, 8000}, {1, std::uint64_t{1} << 32});
        const std::vector<double> seconds =
            listed(metadata_text("rec.wav", plan), "column_seconds");
        ASSERT_EQ(static_cast<int>(seconds.size()), plan.analysis.layout.segment_num);
        ASSERT_GE(seconds.size(), 2U);
        EXPECT_DOUBLE_EQ(seconds[0], c.first_second);
        for (std::size_t j = 1; j < seconds.size(); ++j) {
            EXPECT_NEAR(seconds[j] - seconds[j - 1], 64.0 / 8000, 1e-12);
        }
    }
}

} // namespace
