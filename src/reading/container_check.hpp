#pragma once

#include <string>

// Why the recording open on `fd` must not reach the reader, from its leading
// bytes (never from its name), or "" when it may: a container
// recording_formats lists as read. Lossy audio (MP3, Ogg Vorbis or Opus, or
// lossy samples in a WAVE file) is refused with lossy_hint; some of the
// reader's decoders for it print on standard error while they probe hostile
// bytes. In WAVE files it names what the reader would only call an
// "internal error", or would read differently from our own reader: see
// refusal_of_wave_format, and two data chunks. Throws std::runtime_error
// when the file cannot be read.
std::string refusal_of_leading_bytes(int fd);
