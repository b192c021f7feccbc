/*
 * Decides whether browsers can play a recording from its path and, if not, words the reason for
 * the page. The checks go from the input's path to the kind of reader, and only for sndfile_reader
 * on to container and sample encoding.
 */
#include "browser_playback.hpp"

#include "recording_formats.hpp"

namespace {

std::string encoding_name(stored_sample encoding) {
    switch (encoding) {
    case stored_sample::pcm_u8:
    case stored_sample::pcm_s8:
        return "8-bit PCM";
    case stored_sample::pcm_16:
        return "16-bit PCM";
    case stored_sample::pcm_24:
        return "24-bit PCM";
    case stored_sample::pcm_32:
        return "32-bit PCM";
    case stored_sample::float_32:
        return "32-bit float";
    case stored_sample::float_64:
        return "64-bit float";
    case stored_sample::decoded:
        // Decoded samples have no stored width to name, so they take the general wording below.
        break;
    }
    return "its encoding";
}

} // namespace

std::string why_browsers_cannot_play(const recording& source) {
    // Tested first because the path rules out playback whichever reader holds the recording.
    if (source.path == "-") {
        return "the recording came on standard input, which the page cannot play back";
    }
    if (std::holds_alternative<mpeg_reader>(source.reader) ||
        std::holds_alternative<ogg_reader>(source.reader)) {
        return ""; // MP3, Ogg Vorbis and Opus
    }
    const auto* reader = std::get_if<sndfile_reader>(&source.reader);
    if (reader == nullptr) {
        return "the recording's header does not give its length, so browsers cannot seek in it";
    }
    const recording_container* container = source.container;
    if (container == nullptr) {
        return "the recording's container is not known";
    }
    // Chromium also plays RF64 and big-endian RIFX, other browsers need not.
    if (container->browsers_play && reader->encoding != stored_sample::float_64) {
        // Both conditions count: a container browsers play is still turned down when its samples
        // are 64-bit floats.
        return "";
    }
    return std::string("not every current browser plays ") + container->name + " recordings of " +
           encoding_name(reader->encoding);
}
