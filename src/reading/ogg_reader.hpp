#pragma once

#include "decoded_timeline.hpp"
#include "file_descriptor.hpp"
#include "frame_block.hpp"

#include <cstdint>
#include <memory>

struct ogg_decoding; // libogg's, libvorbis's and libopus's state

// Ogg Vorbis and Opus, read in order from the start (a file or a pipe),
// page by page: a damaged page leaves a hole that the granule positions of
// the pages after it place in time; chained streams (links) are one
// recording where their rate and channels agree. Opus is decoded at the
// rate its header names where Opus decodes at it, else at 48 kHz; samples
// are those libsndfile decodes from an undamaged file.
struct ogg_reader {
    struct closer {
        void operator()(ogg_decoding* decoding) const;
    };
    std::unique_ptr<ogg_decoding, closer> decoding;
    int sample_rate = 0;
    int channel_num = 0;
    decoded_timeline timeline;
};

// Opens the Ogg stream on `file` (taken over) and reads the headers of its
// first Vorbis or Opus stream. Throws std::runtime_error, without the path,
// when there is none it can decode.
ogg_reader open_ogg(file_descriptor file);

// The next decoded frames, at most `frame_num` and a block, as interleaved
// floats of nominal full scale 1 into block.float_32; how many. 0 at the
// end, or when lost frames come first (timeline.lost_ahead > 0). Throws
// std::runtime_error once the frames before it are given, when a link of
// another rate or channel count follows or the input cannot be read.
std::int64_t next_ogg_frames(ogg_reader& reader, std::int64_t frame_num, frame_block& block);
