#pragma once

#include <string>

// Why the recording open on `fd` must not reach the reader, from its leading
// bytes (never from its name), or "" when it may: a container
// recording_formats lists as read (MP3, Ogg Vorbis and Opus among them,
// which the reader decodes). Lossy audio it does not decode (AAC, lossy
// samples in a WAVE file) is refused with lossy_hint. In WAVE files it names what the reader would
// only call an "internal error", or would read differently from our own reader: see
// refusal_of_wave_format, and two data chunks. Throws std::runtime_error
// when the file cannot be read.
std::string refusal_of_leading_bytes(int fd);
