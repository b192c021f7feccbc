#pragma once

#include "frame_block.hpp"
#include "mpeg_reader.hpp"
#include "ogg_reader.hpp"
#include "recording_formats.hpp"
#include "sndfile_reader.hpp"
#include "wav_reader.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// What the rest of the run may know of a recording before reading samples.
struct recording_properties {
    int sample_rate = 0;
    int channel_num = 0;
    // Frames the file holds. A stream's: those its header declares, or -1
    // when it does not say; it may end sooner.
    std::int64_t frame_num = 0;
    // Read once, in order: a window's samples are held until pictured.
    // Standard input, and compressed audio (MP3, Ogg Vorbis or Opus), whose
    // length is what is decoded (frame_num -1) and which is never sought in.
    bool is_stream = false;
    // The largest magnitude of the stored scale: 2^(bits - 1) for integer
    // samples (8-bit ones included, however centred), 1 for floating point,
    // 32768 for compressed audio.
    double full_scale = 1.0;
    // Frames the header declares, or -1 when it does not say (or is not
    // read): a file may hold fewer than this, a stream end sooner.
    std::int64_t declared_frame_num = -1;
};

// An open recording. Only the header has been read; samples are read a
// window at a time so that memory does not grow with the recording.
struct recording {
    std::string path;
    recording_properties properties;
    // The container its leading bytes name, recognised once as it is
    // opened; none for standard input whose first bytes cannot be peeked.
    const recording_container* container = nullptr;
    // libsndfile's reading, or our own: for standard input and WAV files
    // whose sizes are placeholders; libmpg123's, for MPEG audio; libogg's
    // with its codecs', for Ogg Vorbis and Opus.
    std::variant<sndfile_reader, wav_reader, mpeg_reader, ogg_reader> reader;
};

// Opens and checks the header; "-" is standard input, which must carry WAV,
// MPEG audio or Ogg Vorbis or Opus.
// Throws std::runtime_error naming the file when it cannot be read or is not
// a recording in an encoding we analyse.
recording open_recording(const std::string& path);

// Whether what a read yields depends on where the decoder was before it: a
// FLAC file, whose damaged frames read differently after different seeks.
// Reads that must give the same samples, or the same failure, in any order
// then each start from a recording opened afresh.
bool decoder_state_matters(const recording& source);

// What a warning says of a recording that ended after `came` frames although
// its header declares more, or (compressed audio) without the end its
// container marks; "" when nothing is missing.
std::string cut_short(const recording& source, std::int64_t came);

// Channel `channel` (0 is the first; plan_run has checked it) of
// `frame_num` frames from start_index on, in the scale the file stores
// (8-bit PCM as 0..255), into `out`. Throws when the file yields fewer
// frames. Not for a stream.
void read_channel(recording& source, int channel, std::int64_t start_index, std::int64_t frame_num,
                  double* out, frame_block& block);

// What a window of a stream holds once read.
enum class stream_window {
    whole,   // every frame, at its time
    damaged, // audio lost in it (take_damage says where): not to be pictured
    ended,   // the input ends inside it
};

// For a stream: skips to start_index (which must not lie behind what was
// read) by reading or decoding, then reads `frame_num` frames of `channel`
// into `out`, decoded samples x 32768 exactly (neither rounded nor
// clipped); lost frames read as 0. Throws std::runtime_error naming the
// recording when a decoder fails, when a joined stream changes format, or
// when a compressed file ends before the frames its LAME tag declares (it
// is damaged or cut short).
stream_window read_stream_channel(recording& source, int channel, std::int64_t start_index,
                                  std::int64_t frame_num, double* out, frame_block& block);

// The damage met in a stream since the last call, one line per place
// ("damaged at 00:00:02.32: 0.90 s of audio lost"); each is a failure of
// the recording, though the windows without lost audio are pictured.
std::vector<std::string> take_damage(recording& source);

// Frames of a stream read so far, lost ones included.
std::int64_t stream_frames_read(const recording& source);

// Channel `channel` of frames [start_index, end_index), as a value (of a
// stream: in order, throwing when it ends first). For tests and fuzzers;
// the run reads into each worker's own block.
std::vector<double> read_channel(recording& source, int channel, std::int64_t start_index,
                                 std::int64_t end_index);
