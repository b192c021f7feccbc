// The program as users run it: exit statuses and exactly what reaches each
// stream.

#include "program_runner.hpp"

#include <gtest/gtest.h>

namespace {

TEST(program, help_prints_on_standard_output_and_does_nothing_else) {
    scratch_dir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"rec.wav", "3", "out", "--help"}, {"--bogus", "-h"}}) {
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind(std::string("usage: ") + SONOSLICE_BINARY + " [-h]", 0), 0u)
            << result.out;
        EXPECT_NE(result.out.find("create spectrogram images from a WAV file"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
}

TEST(program, usage_errors_print_the_usage_line_then_one_diagnostic_and_end_with_2) {
    scratch_dir dir;
    const std::vector<std::string> cases[] = {
        {},
        {"rec.wav", "out"},
        {"rec.wav", "--s", "1"},
        {"rec.wav", "-n"},
        {"a", "1", "b", "c"},
        {"rec.wav", "-j", "0"},
        {"rec.wav", "-e", "99999999999999999999"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(std::string("usage: ") + SONOSLICE_BINARY, 0), 0u) << result.err;
        EXPECT_NE(result.err.find("\nsonoslice: error: "), std::string::npos) << result.err;
        EXPECT_EQ(line_count(result.err), 2u) << result.err;
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
}

TEST(program, other_failures_print_one_diagnostic_naming_the_culprit_and_end_with_1) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 4.0, 300.0, false));
    write_bytes(dir / "text.wav", "hello");
    write_bytes(dir / "file", "");
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"missing.wav"}, "missing.wav"},
        {{"text.wav"}, "text.wav"},
        {{"."}, "'.'"},
        {{"rec.wav", "0", "out0"}, "seconds per image"},
        {{"rec.wav", "1", "file/out"}, "file/out"},
        {{"rec.wav", "1", "out1", "--size", "0"}, "from_0000_to_0001.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result result = run_program(dir, c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("sonoslice: error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_EQ(line_count(result.err), 1u) << result.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out1"));
}

TEST(program, a_complete_run_lists_its_pictures_and_ends_with_0) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 7.0, 300.0, false));
    const program_result result = run_program(dir, {"rec.wav", "-s", "1", "--size", "32"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "from_0001_to_0004.png\nfrom_0004_to_0007.png\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "from_0004_to_0007.png"));
}

TEST(program, a_failed_write_ends_with_1_after_the_last_window) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 6.0, 300.0, false));
    std::filesystem::create_directories(dir / "out" / "from_0002_to_0004.png");
    const program_result result = run_program(dir, {"rec.wav", "2", "out", "--size", "16"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "out/from_0000_to_0002.png\nout/from_0004_to_0006.png\n");
    EXPECT_EQ(result.err.rfind("sonoslice: error: ", 0), 0u);
    EXPECT_NE(result.err.find("out/from_0002_to_0004.png"), std::string::npos) << result.err;
    EXPECT_EQ(line_count(result.err), 1u);
}

} // namespace
