#pragma once

#include <cstddef>
#include <string>

// The containers and sample encodings a recording may come in, read or
// refused: the one place both the checks and their messages come from.

// How the samples are stored, as far as reading them exactly is concerned.
// `decoded`: compressed audio (MP3, Ogg Vorbis or Opus) whose decoder gives
// floats, read at the 16-bit integer scale (x 32768) in one pass from the
// start, never through a seek.
enum class stored_sample { pcm_u8, pcm_s8, pcm_16, pcm_24, pcm_32, float_32, float_64, decoded };

// The largest magnitude of the stored scale: 2^(bits - 1) for integer
// samples (8-bit ones included, however centred), 1 for floating point,
// 32768 for decoded audio.
double full_scale_of(stored_sample encoding);

// What decoded floats are multiplied by: exact, a power of 2, so that an MP3
// of a 16-bit recording is pictured on nearly that recording's scale.
constexpr double decoded_scale = 0x1p15;

// The hint every refusal of lossy audio carries: how to picture it anyway.
extern const char* const lossy_hint;

// A container, recognised by its leading bytes (never by a file's name).
struct recording_container {
    const char* name;   // in messages
    bool lossy;         // refused with lossy_hint
    bool decoded;       // compressed audio read in one decoding pass
    bool is_wave;       // RIFF chunks, whose "fmt " decides what is read
    bool browsers_play; // every current browser plays it (its usual encodings)
    int sf_formats[2];  // libsndfile's major formats for it (0: none)
    bool (*recognise)(const unsigned char* head, std::size_t got);
};

// The container whose first `got` bytes (16 suffice) are `head`, or nullptr.
const recording_container* container_of_leading_bytes(const unsigned char* head, std::size_t got);

// The name of the container whose first `got` bytes are `head`, or nullptr:
// how outputs tell the recordings they must not replace (lossy ones too).
const char* recording_container_name(const unsigned char* head, std::size_t got);

// The containers read, as messages list them: "WAV, RF64, ... or CAF".
std::string read_container_names();

// Whether libsndfile's major format `sf_format` (its SF_FORMAT_TYPEMASK
// part) is a container we read.
bool is_read_container(int sf_format);

// "MPEG-4 audio (AAC, M4A) is lossy audio it does not decode: <hint>".
std::string lossy_container_refusal(const recording_container& container);

// How libsndfile's encoding `sf_encoding` (its SF_FORMAT_SUBMASK part) is
// stored. Throws std::runtime_error ("unsupported sample encoding: <name>",
// with ", which is lossy: <hint>" where it is) for one we do not read.
stored_sample stored_sample_of_encoding(int sf_encoding);

// Why samples with WAVE format tag `format_tag` (a sub-format's for an
// extensible header) are refused, when the tag names a lossy encoding, as
// stored_sample_of_encoding says it for the same encoding; "" otherwise.
std::string lossy_wave_format_refusal(unsigned format_tag);
