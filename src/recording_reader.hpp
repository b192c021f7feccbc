#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's handle, kept out of this header

// An open WAV recording. Only the header has been read; samples are read a
// window at a time so that memory does not grow with the recording.
struct recording {
    std::string path;
    int sample_rate = 0;
    int channel_num = 0;
    std::int64_t frame_num = 0; // as many as the file really holds
    int encoding = 0;           // libsndfile sub-format
    std::unique_ptr<sf_private_tag, int (*)(sf_private_tag*)> file{nullptr, nullptr};
};

// Opens and checks the header. Throws std::runtime_error naming the file when
// it cannot be read or is not a WAV recording in an encoding we analyse.
recording open_recording(const std::string& path);

// Channel 0 of frames [start_index, end_index), in the scale the file stores
// (8-bit PCM as 0..255). Throws when the file yields fewer frames.
std::vector<double> read_channel_0(recording& source, std::int64_t start_index,
                                   std::int64_t end_index);
