#pragma once

#include "decoded_timeline.hpp"
#include "file_descriptor.hpp"
#include "frame_block.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

// MPEG audio (layers I, II and III) decoded by libmpg123 itself, with the
// gapless settings libsndfile uses (so the samples are those libsndfile
// gives), but quiet: libsndfile's use of it prints on standard error.
struct mpeg_reader {
    struct closer {
        void operator()(mpg123_handle_struct* handle) const;
    };
    file_descriptor file; // outlives the decoder, which reads it
    std::unique_ptr<mpg123_handle_struct, closer> decoder;
    int sample_rate = 0;
    int channel_num = 0;
    // The frames a LAME/Info tag declares (exact, encoder delay and padding
    // taken off), or -1 without one: libmpg123's length is then an estimate.
    std::int64_t declared_frame_num = -1;
    decoded_timeline timeline;
    // One MPEG frame's decoded frames not yet given, and where the next
    // MPEG frame should begin in the input (-1: not known yet).
    std::vector<float> ready;
    std::size_t ready_at = 0; // in floats
    std::int64_t next_offset = -1;
    // The bit rate every frame so far had (kbps), or 0 once it varied: only
    // at a constant rate do the bytes a damage skipped say its duration.
    int constant_kbps = -1;
    int layer = 0;
    int passed_over_num = 0; // frames passed over since the last placed one
    bool foreign = false;    // the frames decoded are of another format
    bool ended = false;
    // A failure met after some frames: those are given first.
    std::string failure;
};

// Opens the MPEG audio on `file` (taken over; a file or a pipe) and decodes
// up to its first frame. Throws std::runtime_error, without the path, when
// no frame can be decoded (an ID3 tag with no audio, garbage after it).
mpeg_reader open_mpeg(file_descriptor file);

// The next frames, at most `frame_num` and a block, as interleaved floats
// of nominal full scale 1 into block.float_32; how many. 0 at the end, or
// when lost frames come first (timeline.lost_ahead > 0): where the decoder
// resynchronises after damage at a constant bit rate, the bytes skipped
// say how many MPEG frames were lost. Throws std::runtime_error, once the
// frames before it are given, when the decoder fails, when the time after
// damage is not known (a variable bit rate), or when a joined stream
// changes the rate or channels.
std::int64_t next_mpeg_frames(mpeg_reader& reader, std::int64_t frame_num, frame_block& block);
