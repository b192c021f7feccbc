/*
 * Two constant tables, one of containers and one of sample encodings, answer what can be read, how
 * it is scaled and what a refusal says. A recording's leading bytes are tried against the
 * container rows from the top, and the first match supplies its name and flags. An encoding number
 * or WAVE format tag is looked up in the encoding rows, which give either a storage kind or
 * refusal text. Row order matters in the container table, since the list of readable containers
 * stops at the first lossy row.
 */
#include "recording_formats.hpp"

#include <sndfile.h>

#include <cstring>
#include <stdexcept>

// Both kinds of refusal append this after a colon, hence the lower-case start. The header's extern
// declaration gives the constant external linkage; a const pointer defined without it would be
// local to this file.
const char* const lossy_hint =
    "decode it to WAV and picture that from a file (the overview page then plays it) or from "
    "standard input, for example: ffmpeg -i FILE -f wav - | sonoslice - 3 out";

namespace {

// The length test comes first, so a short head is a plain mismatch and memcmp stays within the
// bytes read: "WAVE" at 8 needs got >= 12.
bool has(const unsigned char* head, std::size_t got, std::size_t at, const char* text) {
    return got >= at + std::strlen(text) && std::memcmp(head + at, text, std::strlen(text)) == 0;
}

// Bytes 4 to 7 hold the chunk size and are not compared. The form name at 8 is needed because
// other RIFF files, such as AVI, share the first four bytes.
bool is_wave_form(const unsigned char* head, std::size_t got, const char* id) {
    return has(head, got, 0, id) && has(head, got, 8, "WAVE");
}

// In the order messages list them; RIFX is libsndfile's big-endian WAV.
const recording_container containers[] = {
    {"WAV",
     false,
     false,
     true,
     true,
     {SF_FORMAT_WAV, SF_FORMAT_WAVEX},
     [](const unsigned char* head, std::size_t got) { return is_wave_form(head, got, "RIFF"); }},
    {"RF64",
     false,
     false,
     true,
     false,
     {SF_FORMAT_RF64, 0},
     [](const unsigned char* head, std::size_t got) { return is_wave_form(head, got, "RF64"); }},
    {"RIFX",
     false,
     false,
     true,
     false,
     {SF_FORMAT_WAV, 0},
     [](const unsigned char* head, std::size_t got) { return is_wave_form(head, got, "RIFX"); }},
    {"AIFF",
     false,
     false,
     false,
     false,
     {SF_FORMAT_AIFF, 0},
     [](const unsigned char* head, std::size_t got) {
         return has(head, got, 0, "FORM") &&
                (has(head, got, 8, "AIFF") || has(head, got, 8, "AIFC"));
     }},
    {"FLAC",
     false,
     false,
     false,
     true,
     {SF_FORMAT_FLAC, 0},
     [](const unsigned char* head, std::size_t got) { return has(head, got, 0, "fLaC"); }},
    {"Wave64",
     false,
     false,
     false,
     false,
     {SF_FORMAT_W64, 0},
     [](const unsigned char* head, std::size_t got) {
         // Compared as raw bytes, not through has(), whose strlen would stop at the zero byte that
         // ends the identifier.
         static const unsigned char guid[16] = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                                0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
         return got >= 16 && std::memcmp(head, guid, 16) == 0;
     }},
    {"CAF",
     false,
     false,
     false,
     false,
     {SF_FORMAT_CAF, 0},
     [](const unsigned char* head, std::size_t got) { return has(head, got, 0, "caff"); }},
    {"Ogg (Vorbis or Opus)",
     false,
     true,
     false,
     true,
     {SF_FORMAT_OGG, 0},
     [](const unsigned char* head, std::size_t got) { return has(head, got, 0, "OggS"); }},
    {"MPEG audio (MP3)",
     false,
     true,
     false,
     true,
     {0, 0}, // decoded by libmpg123 itself, whose messages can then be kept quiet
     [](const unsigned char* head, std::size_t got) {
         // A frame's sync bits with a layer (00 is ADTS, below).
         return has(head, got, 0, "ID3") ||
                (got >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0);
     }},
    {"AAC audio (ADTS)",
     true,
     false,
     false,
     false,
     {0, 0},
     [](const unsigned char* head, std::size_t got) {
         // The mask keeps the upper four sync bits and the two layer bits and ignores the other
         // two. 0xf1 & 0xf6 is 0xf0 and matches; 0xfb & 0xf6 is 0xf2 and does not, its layer bits
         // being set, so that frame belongs to the MPEG row above.
         return got >= 2 && head[0] == 0xff && (head[1] & 0xf6) == 0xf0;
     }},
    {"MPEG-4 audio (AAC, M4A)",
     true,
     false,
     false,
     false,
     {0, 0},
     [](const unsigned char* head, std::size_t got) { return has(head, got, 4, "ftyp"); }},
};

// In lossy rows `stored` is only value-initialised, which equals pcm_u8, so `lossy` must be tested
// before it is used.
struct encoding_entry {
    int sf_encoding;
    bool lossy;               // refused with lossy_hint
    stored_sample stored;     // for those read
    unsigned wave_format_tag; // 0: none that WAVE files use
    const char* name;         // nullptr: libsndfile's name for it
};

// The flag means refused, not merely lossy by nature: Vorbis and Opus are false because their
// decoded floats are read.
const encoding_entry encodings[] = {
    {SF_FORMAT_PCM_U8, false, stored_sample::pcm_u8, 0, nullptr},
    {SF_FORMAT_PCM_S8, false, stored_sample::pcm_s8, 0, nullptr},
    {SF_FORMAT_PCM_16, false, stored_sample::pcm_16, 0, nullptr},
    {SF_FORMAT_PCM_24, false, stored_sample::pcm_24, 0, nullptr},
    {SF_FORMAT_PCM_32, false, stored_sample::pcm_32, 0, nullptr},
    {SF_FORMAT_FLOAT, false, stored_sample::float_32, 0, nullptr},
    {SF_FORMAT_DOUBLE, false, stored_sample::float_64, 0, nullptr},
    {SF_FORMAT_ULAW, true, {}, 0x0007, nullptr},
    {SF_FORMAT_ALAW, true, {}, 0x0006, nullptr},
    {SF_FORMAT_IMA_ADPCM, true, {}, 0x0011, nullptr},
    {SF_FORMAT_MS_ADPCM, true, {}, 0x0002, nullptr},
    {SF_FORMAT_GSM610, true, {}, 0x0031, nullptr},
    {SF_FORMAT_VOX_ADPCM, true, {}, 0, nullptr},
    {SF_FORMAT_NMS_ADPCM_16, true, {}, 0, nullptr},
    {SF_FORMAT_NMS_ADPCM_24, true, {}, 0, nullptr},
    {SF_FORMAT_NMS_ADPCM_32, true, {}, 0, nullptr},
    {SF_FORMAT_G721_32, true, {}, 0x0040, nullptr},
    {SF_FORMAT_G723_24, true, {}, 0, nullptr},
    {SF_FORMAT_G723_40, true, {}, 0, nullptr},
    {SF_FORMAT_VORBIS, false, stored_sample::decoded, 0, nullptr},
    {SF_FORMAT_OPUS, false, stored_sample::decoded, 0, nullptr},
    {SF_FORMAT_MPEG_LAYER_I, true, {}, 0, nullptr},
    {SF_FORMAT_MPEG_LAYER_II, true, {}, 0x0050, "MPEG"}, // the tag names layers I and II
    {SF_FORMAT_MPEG_LAYER_III, true, {}, 0x0055, nullptr},
};

// The query concerns the library, not an open file, so the handle is null. Zero means success;
// otherwise the number itself goes into the message.
std::string libsndfile_name(int sf_encoding) {
    SF_FORMAT_INFO info{};
    info.format = sf_encoding;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
        return info.name;
    }
    return "unknown encoding " + std::to_string(sf_encoding);
}

std::string refusal_of(const encoding_entry& entry) {
    return "unsupported sample encoding: " +
           (entry.name ? std::string(entry.name) : libsndfile_name(entry.sf_encoding)) +
           ", which is lossy: " + lossy_hint;
}

} // namespace

// Decoded audio shares the 16-bit scale, 32768, and must stay equal to decoded_scale in the
// header. An enumerator added without a case here would get 1.
double full_scale_of(stored_sample encoding) {
    switch (encoding) {
    case stored_sample::pcm_u8:
    case stored_sample::pcm_s8:
        return 0x1p7;
    case stored_sample::pcm_16:
    case stored_sample::decoded:
        return 0x1p15;
    case stored_sample::pcm_24:
        return 0x1p23;
    case stored_sample::pcm_32:
        return 0x1p31;
    case stored_sample::float_32:
    case stored_sample::float_64:
        break;
    }
    return 1.0;
}

// The result points into the static table, so it stays valid for the whole run and is not the
// caller's to free.
const recording_container* container_of_leading_bytes(const unsigned char* head, std::size_t got) {
    for (const auto& container : containers) {
        if (container.recognise(head, got)) {
            return &container;
        }
    }
    return nullptr;
}

const char* recording_container_name(const unsigned char* head, std::size_t got) {
    const recording_container* container = container_of_leading_bytes(head, got);
    return container == nullptr ? nullptr : container->name;
}

// Counts the rows before the first lossy one; the loop has no other bound, so the table must keep
// a lossy row, and readable rows must precede it. With nine such rows, index 0 gets no separator,
// index 8 gets " or " and the rest get commas.
std::string read_container_names() {
    std::string names;
    std::size_t listed = 0;
    while (!containers[listed].lossy) {
        ++listed;
    }
    for (std::size_t i = 0; i < listed; ++i) {
        names += i == 0 ? "" : i + 1 == listed ? " or " : ", ";
        names += containers[i].name;
    }
    return names;
}

// Zero marks an unused slot, so it is excluded; otherwise format 0 would match the empty second
// slot of RF64.
bool is_read_container(int sf_format) {
    for (const auto& container : containers) {
        if (!container.lossy && sf_format != 0 &&
            (container.sf_formats[0] == sf_format || container.sf_formats[1] == sf_format)) {
            return true;
        }
    }
    return false;
}

std::string lossy_container_refusal(const recording_container& container) {
    return std::string(container.name) + " is lossy audio it does not decode: " + lossy_hint;
}

stored_sample stored_sample_of_encoding(int sf_encoding) {
    for (const auto& entry : encodings) {
        if (entry.sf_encoding != sf_encoding) {
            continue;
        }
        if (entry.lossy) {
            throw std::runtime_error(refusal_of(entry));
        }
        return entry.stored;
    }
    // An encoding absent from the table, such as ALAC, is refused without the hint, as nothing
    // here says it is lossy.
    throw std::runtime_error("unsupported sample encoding: " + libsndfile_name(sf_encoding));
}

// Returns text instead of throwing, leaving the caller to decide. Tag 0x0050 finds the layer II
// row and says "MPEG"; tag 1, plain PCM, matches no lossy row and gives an empty string.
std::string lossy_wave_format_refusal(unsigned format_tag) {
    for (const auto& entry : encodings) {
        if (entry.lossy && entry.wave_format_tag == format_tag) {
            return refusal_of(entry);
        }
    }
    return "";
}
