#pragma once

// Small recordings and scratch directories synthesised for the tests, so
// that each test shows the bytes it depends on.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct wav_header {
    std::uint16_t format_tag = 1; // 1 PCM, 3 IEEE float, 6 A-law, 7 mu-law
    std::uint16_t channel_num = 2;
    std::uint32_t sample_rate = 8000;
    std::uint16_t bits = 16;
};

std::string le16(std::uint32_t value);
std::string le32(std::uint32_t value);

// A plain RIFF WAVE file: "fmt " chunk of 16 bytes, then "data".
std::string riff_wav(const wav_header& header, const std::string& data);

// Interleaved integer samples as little-endian bytes of `bits` (8-bit values
// are given as stored, 0..255).
std::string pcm_bytes(const std::vector<std::int64_t>& interleaved, int bits);
std::string float_bytes(const std::vector<double>& interleaved, int bits);

// Interleaves channels of equal length.
template <typename T> std::vector<T> interleave(const std::vector<std::vector<T>>& channels) {
    std::vector<T> frames;
    for (std::size_t i = 0; i < channels.at(0).size(); ++i) {
        for (const auto& channel : channels) {
            frames.push_back(channel.at(i));
        }
    }
    return frames;
}

// A 16-bit recording of `seconds` with a tone on channel 0 and `channel_1`
// (a different tone, or silence) on channel 1.
std::string tone_wav(std::uint32_t sample_rate, double seconds, double hz, bool silent_channel_1);

void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

// A fresh directory, removed with everything in it when the test ends.
struct scratch_dir {
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// Names of the regular files and directories in `dir`, sorted.
std::vector<std::string> directory_names(const std::filesystem::path& dir);
