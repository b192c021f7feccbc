#pragma once

#include <string>

// The hint every refusal of lossy audio carries: how to picture it anyway.
extern const char* const lossy_hint;

// Why the recording open on `fd` must not reach the reader, from its leading
// bytes (never from its name), or "" when it may: a RIFF, RIFX or RF64
// WAVE, AIFF or AIFF-C, FLAC, Sony Wave64 or CAF file. Lossy audio (MP3,
// Ogg Vorbis or Opus) is refused with lossy_hint; some of the reader's
// decoders for it print on standard error while they probe hostile bytes.
// In WAVE files it names what the reader would only call an "internal
// error": MPEG data, a sample rate of 0, floats of 16 bits, two data chunks.
std::string refusal_of_leading_bytes(int fd);
