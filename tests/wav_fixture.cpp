/*
 * Builds recordings in memory as byte strings and gives tests a place on disk to put them. Sample
 * values become data bytes, riff_wav wraps those in a header and chunk sizes, and write_bytes
 * stores the result. The integer writers fix the byte order by shifting, so the files come out the
 * same on a host of either endianness.
 */
#include "wav_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// Only the low 16 bits are kept: 0x1234 gives the bytes 34 12, and 0x51234 gives the same.
std::string le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}

std::string le32(std::uint32_t value) {
    return le16(value & 0xffff) + le16(value >> 16);
}

std::string riff_wav(const wav_header& header, const std::string& data) {
    // Bits are rounded up to whole bytes, so two channels of 12 bits take 2 * 2 = 4 bytes a frame.
    const std::uint32_t block_align = header.channel_num * ((header.bits + 7u) / 8u);
    std::string fmt = le16(header.format_tag) + le16(header.channel_num) +
                      le32(header.sample_rate) + le32(header.sample_rate * block_align) +
                      le16(block_align) + le16(header.bits);
    std::string body = "WAVE";
    body += "fmt " + le32(static_cast<std::uint32_t>(fmt.size())) + fmt;
    body += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
    // RIFF chunks start on even offsets, so odd data gets a pad byte that the RIFF size counts but
    // the data size doesn't. Three data bytes are declared as 3, in a body of 4 + 24 + 8 + 3 + 1 =
    // 40.
    if (data.size() % 2 == 1) {
        body += '\0';
    }
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string pcm_bytes(const std::vector<std::int64_t>& interleaved, int bits) {
    std::string bytes;
    for (const std::int64_t sample : interleaved) {
        // The unsigned copy holds the two's complement pattern, so negative samples shift cleanly:
        // -2 at 16 bits gives FE FF.
        const auto value = static_cast<std::uint64_t>(sample);
        for (int byte = 0; byte < bits / 8; ++byte) {
            bytes += static_cast<char>((value >> (8 * byte)) & 0xff);
        }
    }
    return bytes;
}

std::string float_bytes(const std::vector<double>& interleaved, int bits) {
    std::string bytes;
    for (const double sample : interleaved) {
        // Any width other than 32 is written as a 64-bit double, low half first.
        if (bits == 32) {
            const float narrow = static_cast<float>(sample);
            std::uint32_t raw = 0;
            std::memcpy(&raw, &narrow, sizeof raw);
            bytes += le32(raw);
        } else {
            std::uint64_t raw = 0;
            std::memcpy(&raw, &sample, sizeof raw);
            bytes +=
                le32(static_cast<std::uint32_t>(raw)) + le32(static_cast<std::uint32_t>(raw >> 32));
        }
    }
    return bytes;
}

std::string tone_wav(std::uint32_t sample_rate, double seconds, double hz, bool silent_channel_1) {
    const auto frame_num = static_cast<std::size_t>(std::llround(seconds * sample_rate));
    const double pi = 3.14159265358979323846;
    // The fixed seed gives the same noise, and so the same file, on repeated calls. With it the
    // left channel peaks near 8063, well inside 16 bits.
    std::mt19937 noise(7);
    std::vector<std::int64_t> left(frame_num), right(frame_num);
    for (std::size_t i = 0; i < frame_num; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        left[i] =
            std::lround(8000.0 * std::sin(2.0 * pi * hz * t)) + static_cast<int>(noise() % 64);
        right[i] = silent_channel_1 ? 0 : std::lround(12000.0 * std::sin(2.0 * pi * 3.3 * hz * t));
    }
    return riff_wav({1, 2, sample_rate, 16},
                    pcm_bytes(interleave<std::int64_t>({left, right}), 16));
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, since writing to a failed stream leaves it failed.
    if (!file) {
        throw std::runtime_error("cannot write fixture " + path.string());
    }
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that can't be opened gives an empty string, just as an empty one does.
    bytes << file.rdbuf();
    return bytes.str();
}

scratch_dir::scratch_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sonoslice-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the path can be taken from the
    // pattern only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    path = pattern;
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    // Gives the owner back access that a test may have taken from the directory itself, without
    // which its contents couldn't be removed. Errors go into the ignored code instead of being
    // thrown from the destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> directory_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}
