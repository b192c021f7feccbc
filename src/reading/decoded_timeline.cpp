/*
 * Keeps account of audio lost to damage and words the messages that place it in the recording.
 * Positions are frame counts, turned into time with the rate of the stream they were counted in.
 */
#include "decoded_timeline.hpp"

#include "number_text.hpp"

#include <cstdio>

void note_lost_frames(decoded_timeline& timeline, std::int64_t at, std::int64_t frame_num,
                      int rate) {
    // Added rather than assigned, so losses noted before the earlier ones are given are not
    // forgotten.
    timeline.lost_ahead += frame_num;
    timeline.damage.push_back("damaged at " + clock_text(at, rate) + ": " +
                              seconds_text(static_cast<double>(frame_num) / rate) +
                              " s of audio lost");
}

std::string clock_text(std::int64_t at, int rate) {
    // Multiplying first keeps the fraction, and the division cuts it off: frame 18600 at 8000 Hz
    // gives 232, shown as 00:00:02.32.
    const std::int64_t hundredths = at * 100 / rate;
    char text[48];
    std::snprintf(
        text, sizeof text, "%02lld:%02lld:%02lld.%02lld",
        static_cast<long long>(hundredths / 360000), static_cast<long long>(hundredths / 6000 % 60),
        static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
    return text;
}

namespace {

std::string format_text(int rate, int channel_num) {
    return std::to_string(rate) + " Hz, " + std::to_string(channel_num) +
           (channel_num == 1 ? " channel" : " channels");
}

} // namespace

std::string format_change(std::int64_t at, int was_rate, int was_channel_num, int rate,
                          int channel_num) {
    // `at` was counted in frames of the earlier stream, so its rate gives the time.
    return "at " + clock_text(at, was_rate) + " a joined stream of another format begins (" +
           format_text(rate, channel_num) + " after " + format_text(was_rate, was_channel_num) +
           "): the rest is not pictured";
}
