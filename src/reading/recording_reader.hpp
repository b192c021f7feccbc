#pragma once

#include "large_pages.hpp"
#include "wav_stream.hpp"

#include <sndfile.hh>

#include <cstdint>
#include <string>
#include <vector>

// How the samples are stored, as far as reading them exactly is concerned.
enum class stored_sample { pcm_u8, pcm_s8, pcm_16, pcm_24, pcm_32, float_32, float_64 };

// What the rest of the run may know of a recording before reading samples.
struct recording_properties {
    int sample_rate = 0;
    int channel_num = 0;
    std::int64_t frame_num = 0; // as many as the file really holds; -1: a stream, until it ends
    bool is_stream = false;     // read once, in order: a window's samples are held until pictured
    // The largest magnitude of the stored scale: 2^(bits - 1) for integer
    // samples (8-bit ones included, however centred), 1 for floating point.
    double full_scale = 1.0;
};

// A descriptor closed with its owner.
struct file_descriptor {
    explicit file_descriptor(int descriptor = -1) : fd(descriptor) {}
    file_descriptor(file_descriptor&& other) noexcept : fd(other.release()) {}
    file_descriptor& operator=(file_descriptor&& other) noexcept;
    ~file_descriptor();
    int release();
    int fd;
};

// An open recording. Only the header has been read; samples are read a
// window at a time so that memory does not grow with the recording.
struct recording {
    std::string path;
    recording_properties properties;
    stored_sample encoding = stored_sample::pcm_16;
    SndfileHandle file; // libsndfile's reading, or, when it holds nothing, our own:
    wav_layout raw;     // for standard input and WAV files whose sizes are placeholders
    file_descriptor raw_file;
    bool is_stream = false;               // standard input: read once, in order
    std::int64_t stream_position = 0;     // frames of a stream read so far
    std::int64_t stream_frame_limit = -1; // frames its header declares, -1: until it ends
};

// Opens and checks the header; "-" is standard input, which must carry WAV.
// Throws std::runtime_error naming the file when it cannot be read or is not
// a recording in an encoding we analyse.
recording open_recording(const std::string& path);

// Frames as the file stores them, a block at a time; kept by a reader from
// call to call so that reading allocates nothing once it has grown.
struct frame_block {
    large_vector<short> pcm_16;
    large_vector<int> pcm_32;
    large_vector<float> float_32;
    large_vector<double> float_64;
    large_vector<unsigned char> raw; // frames as bytes, where we read them ourselves
};

// Channel `channel` (0 is the first; plan_run has checked it) of
// `frame_num` frames from start_index on, in the scale the file stores
// (8-bit PCM as 0..255), into `out`. Throws when the file yields fewer
// frames.
void read_channel(recording& source, int channel, std::int64_t start_index, std::int64_t frame_num,
                  double* out, frame_block& block);

// For a stream: skips to start_index (which must not lie behind what was
// read), then reads `frame_num` frames of `channel` into `out`. False when
// the input ends before they are all there.
bool read_stream_channel(recording& source, int channel, std::int64_t start_index,
                         std::int64_t frame_num, double* out, frame_block& block);

// Channel `channel` of frames [start_index, end_index), as a value. For
// tests and fuzzers; the run reads into each worker's own block.
std::vector<double> read_channel(recording& source, int channel, std::int64_t start_index,
                                 std::int64_t end_index);
