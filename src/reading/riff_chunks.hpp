#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The chunks of a RIFF, RIFX or RF64 WAVE file, walked one way for
// recognising a container and for reading one ourselves, so that the same
// bytes are accepted or refused for the same reasons by both.

// Bytes of a recording from its start: a file's, read without moving its
// position, or a pipe's, in order.
struct byte_source {
    int fd = -1;
    bool in_order = false;     // a pipe: what is passed over is read and dropped
    std::int64_t position = 0; // bytes passed so far
};

// Reads up to `count` bytes; fewer only at the end of the input.
std::size_t read_bytes(byte_source& source, unsigned char* into, std::size_t count);

struct riff_form {
    bool is_wave = false; // "RIFF", "RIFX" or "RF64", then "WAVE"
    bool big_endian = false;
    bool rf64 = false;
};

// The form named by a file's first bytes, `got` of them (12 name it).
riff_form riff_form_of(const unsigned char* head, std::size_t got);

std::uint64_t unsigned_at(const unsigned char* bytes, int count, bool big_endian);

struct riff_chunk {
    char id[4] = {};
    std::uint64_t size = 0;
    // The first bytes of a "fmt " or "ds64" body, at most 64: fewer when the
    // input ends. Other bodies are passed over unread.
    std::vector<unsigned char> head;
    bool is(const char* name) const;
};

// Walks the chunks after the 12-byte form header.
struct riff_walker {
    byte_source source;
    bool big_endian = false;
    std::uint64_t unread = 0; // of the current chunk's body, with its pad byte
};

// Passes over the rest of the current chunk and reads the next one's header,
// and the head of its body where it is one we read. False when the input
// ends first. After a "data" chunk, the source is at its first sample.
bool next_chunk(riff_walker& walker, riff_chunk& chunk);

// What a "fmt " chunk says, from its first bytes (at least 16).
struct wave_format {
    unsigned format_tag = 0; // an extensible header's sub-format
    unsigned channel_num = 0;
    std::uint64_t sample_rate = 0;
    unsigned block_align = 0;
    unsigned bits = 0;
};
wave_format wave_format_of(const std::vector<unsigned char>& head, bool big_endian);

// The most channels a recording may have: what libsndfile reads, so that a
// recording gets the same answer whichever reader it reaches.
constexpr unsigned max_channel_num = 1024;

// Why samples in `format` are not read, or "": a lossy encoding, an invalid
// sample rate, no channels or too many, integer or float frames that are not
// of whole samples, floats of other than 32 or 64 bits.
std::string refusal_of_wave_format(const wave_format& format);

// "unsupported sample encoding: format 1, 3-byte frames of 2 channels".
std::string unsupported_frames(const wave_format& format);
