#include "container_check.hpp"

#include "file_descriptor.hpp"
#include "recording_formats.hpp"
#include "riff_chunks.hpp"

#include <cstddef>
#include <string>

namespace {

// What the chunks of a WAVE file would make the reader fail on without
// saying why.
std::string refusal_of_wave_chunks(int fd, const riff_form& form) {
    riff_walker walker{{fd, false, 12}, form.big_endian};
    riff_chunk chunk;
    bool data_seen = false;
    for (int n = 0; n < 1024 && next_chunk(walker, chunk); ++n) {
        if (chunk.is("fmt ") && chunk.head.size() >= 16) {
            const std::string refusal =
                refusal_of_wave_format(wave_format_of(chunk.head, form.big_endian));
            if (!refusal.empty()) {
                return refusal;
            }
        }
        if (chunk.is("data")) {
            if (data_seen) {
                return "more than one data chunk";
            }
            data_seen = true;
            // A size left open by a streaming writer, or kept in RF64's ds64
            // chunk, says nothing of where the next chunk begins.
            if (form.rf64 || chunk.size == 0 || chunk.size == 0xffffffffu) {
                return "";
            }
        }
    }
    return "";
}

} // namespace

std::string refusal_of_leading_bytes(int fd) {
    unsigned char head[16] = {};
    const std::size_t got = read_fully(fd, head, sizeof head, 0);
    const recording_container* container = container_of_leading_bytes(head, got);
    if (container == nullptr) {
        return "not a recording it reads: no " + read_container_names() + " header";
    }
    if (container->lossy) {
        return lossy_container_refusal(*container);
    }
    return container->is_wave ? refusal_of_wave_chunks(fd, riff_form_of(head, got)) : "";
}
