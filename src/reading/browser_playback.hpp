#pragma once

#include "recording_reader.hpp"

#include <string>

// Why a web browser cannot play `source` from its path with a media
// fragment of seconds, or "" when one can: a WAV file (RIFF, plain or
// extensible) of 8-, 16-, 24- or 32-bit PCM or 32-bit float, a FLAC, MP3,
// Ogg Vorbis or Opus file, with a header that gives its length. Standard input has no path to play;
// RF64, RIFX, AIFF, Wave64, CAF and 64-bit float are not played by every
// current browser.
std::string why_browsers_cannot_play(const recording& source);
