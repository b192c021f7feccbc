#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a decoder's frames lie in time. A damaged compressed file loses
// audio; what follows the damage is placed at its true time (from the
// container's granule positions or a fixed frame duration), the frames in
// between counted as lost, so that no window holds audio from another time
// than its name says.
struct decoded_timeline {
    std::int64_t position = 0;   // frames given so far, lost ones included
    std::int64_t lost_ahead = 0; // lost frames to be given before the next decoded ones
    // One line per hole or damage met ("damaged at 00:00:02.32: 0.90 s of
    // audio lost"), for the reader's user to take.
    std::vector<std::string> damage;
    // Why the input ended early without a failure, as a cut WAV file's
    // warning says it; "" when it ended whole.
    std::string cut_short;
};

// Notes `frame_num` frames lost at frame `at` of a recording at `rate` Hz:
// they come before the next decoded frames, and a line says so.
void note_lost_frames(decoded_timeline& timeline, std::int64_t at, std::int64_t frame_num,
                      int rate);

// "00:01:02.35": frame `at` at `rate` Hz, to the hundredth of a second.
std::string clock_text(std::int64_t at, int rate);

// Why a recording ends at frame `at` where a joined stream of `rate` Hz and
// `channel_num` channels follows one of `was_rate` and `was_channel_num`.
std::string format_change(std::int64_t at, int was_rate, int was_channel_num, int rate,
                          int channel_num);
