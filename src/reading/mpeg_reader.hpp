#pragma once

#include "decoded_timeline.hpp"
#include "file_descriptor.hpp"
#include "frame_block.hpp"

#include <cstdint>
#include <memory>
#include <string>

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
    // A failure met after some frames of a call: those are given first.
    std::string failure;
};

// Opens the MPEG audio on `file` (taken over; a file or a pipe) and decodes
// up to its first frame. Throws std::runtime_error, without the path, when
// no frame can be decoded (an ID3 tag with no audio, garbage after it).
mpeg_reader open_mpeg(file_descriptor file);

// The next frames, at most `frame_num` and a block, as interleaved floats
// of nominal full scale 1 into block.float_32; how many, 0 at the end.
// Throws std::runtime_error when the decoder fails (a damaged frame it
// cannot resynchronise after, a change of format midway).
std::int64_t next_mpeg_frames(mpeg_reader& reader, std::int64_t frame_num, frame_block& block);
