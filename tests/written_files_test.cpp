// What the program leaves in files: the bytes of its arrays as NumPy maps
// them, and a file system that refuses every write reported once.

#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A file in NumPy's format 1.0: its magic and version, a little-endian
// header length, and a header padded with spaces to a line break that ends
// on the first multiple of 64 bytes, where the data starts aligned for a
// memory map; then rows x cols little-endian 32-bit floats.
TEST(array_file, has_an_aligned_header_naming_the_shape_of_its_floats) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(8000, 2.0, 1000.0, false));
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* shape;
        std::size_t value_num;
    } cases[] = {
        {"every bin of the default segments", {}, "(129, 71)", 129 * 71},
        {"mel bands", {"--frequency-scale", "mel", "--bands", "20"}, "(20, 71)", 20 * 71},
        {"one segment as long as the window",
         {"--segment", "16000", "--overlap", "15999"},
         "(8001, 1)",
         8001},
        {"segments of two samples a sample apart",
         {"--segment", "2", "--overlap", "1"},
         "(2, 15999)",
         2 * 15999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> args = {"--format", "npy", "rec.wav", "2", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const program_result result = run_program(dir, args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string bytes = read_bytes(dir / "out/from_0000_to_0002.npy");
        ASSERT_GT(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
        const std::size_t header_size =
            static_cast<unsigned char>(bytes[8]) + 256u * static_cast<unsigned char>(bytes[9]);
        const std::size_t data_start = 10 + header_size;
        const std::string dict =
            "{'descr': '<f4', 'fortran_order': False, 'shape': " + std::string(c.shape) + ", }";
        const std::size_t unpadded = 10 + dict.size() + 1;
        EXPECT_EQ(data_start, (unpadded + 63) / 64 * 64);
        ASSERT_EQ(bytes.size(), data_start + 4 * c.value_num);
        EXPECT_EQ(bytes.substr(10, header_size),
                  dict + std::string(data_start - unpadded, ' ') + "\n");
        // Decibels of a tone: finite, and none as large as a float's range.
        for (std::size_t i = 0; i < c.value_num; ++i) {
            const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + data_start;
            const std::uint32_t bits = at[4 * i] | at[4 * i + 1] << 8 | at[4 * i + 2] << 16 |
                                       static_cast<std::uint32_t>(at[4 * i + 3]) << 24;
            float value = 0.0F;
            std::memcpy(&value, &bits, sizeof value);
            ASSERT_TRUE(value >= -100.0F && value <= 200.0F) << i << ": " << value;
        }
    }
}

// A read-only file system fails every picture alike: the first failure is
// reported, the others counted in one line at the end.
TEST(written_files, a_read_only_file_system_is_reported_once_with_a_count) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(8000, 3.0, 1000.0, false));
    std::filesystem::create_directory(dir / "ro");
    const pid_t child = ::fork();
    if (child == 0) {
        // A mount namespace of its own, where `ro` is a read-only file system.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", (dir / "ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
            ::_exit(77);
        }
        const program_result result = run_program(dir, {"rec.wav", "1", "ro", "--size", "8"});
        write_bytes(dir / "out", result.out);
        write_bytes(dir / "err", result.err);
        ::_exit(result.status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace of our own here (needs root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_bytes(dir / "out"), "");
    const std::string err = read_bytes(dir / "err");
    ASSERT_EQ(line_count(err), 2u) << err;
    const std::string first = err.substr(0, err.find('\n') + 1);
    EXPECT_EQ(first.rfind("sonoslice: error: cannot write picture 'ro/from_0000_to_0001.png'", 0),
              0u)
        << first;
    EXPECT_NE(first.find("Read-only file system"), std::string::npos) << first;
    EXPECT_EQ(err.substr(first.size()),
              "sonoslice: error: 2 more pictures could not be written: Read-only file system\n");
}

} // namespace
