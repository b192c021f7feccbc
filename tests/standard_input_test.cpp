// Recordings on standard input, as decoders and streaming writers give them.

#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A WAV header as a streaming writer leaves it: sizes unknown when written.
std::string with_placeholder_sizes(std::string wav, std::uint32_t placeholder) {
    const std::string size = le32(placeholder);
    wav.replace(4, 4, size);
    wav.replace(40, 4, size); // the data chunk's, after a 16-byte "fmt "
    return wav;
}

TEST(standard_input, gives_what_the_same_recording_as_a_file_gives) {
    scratch_dir dir;
    std::vector<std::int64_t> samples;
    for (int i = 0; i < 7 * 1000; ++i) {
        samples.push_back(static_cast<std::int64_t>(8000 * std::sin(i * 0.2 + i * i * 1e-5)));
    }
    const std::string wav = riff_wav({1, 1, 1000, 16}, pcm_bytes(samples, 16));
    write_bytes(dir / "rec.wav", wav);
    write_bytes(dir / "open.wav", with_placeholder_sizes(wav, 0xffffffffu));
    write_bytes(dir / "zero.wav", with_placeholder_sizes(wav, 0));
    const program_result from_file =
        run_program(dir, {"rec.wav", "2", "file", "--size", "32", "-s", "1"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(line_count(from_file.out), 3u);
    const struct {
        const char* name;
        const char* input;
    } pipes[] = {
        {"sizes as written", "cat rec.wav"},
        {"sizes unknown (0xFFFFFFFF)", "cat open.wav"},
        {"sizes unknown (0)", "cat zero.wav"},
        {"seven bytes at a time",
         "/usr/bin/python3 -c \"import sys; d = open('open.wav', 'rb').read(); "
         "[(sys.stdout.buffer.write(d[i:i + 7]), sys.stdout.buffer.flush()) "
         "for i in range(0, len(d), 7)]\""},
    };
    for (const auto& pipe : pipes) {
        SCOPED_TRACE(pipe.name);
        std::filesystem::remove_all(dir / "piped");
        const program_result piped =
            run_program(dir, {"-", "2", "piped", "--size", "32", "-s", "1"}, "", "", pipe.input);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        std::string listed = from_file.out;
        for (std::size_t at; (at = listed.find("file/")) != std::string::npos;) {
            listed.replace(at, 5, "piped/");
        }
        EXPECT_EQ(piped.out, listed);
        for (const auto& name : directory_names(dir / "file")) {
            EXPECT_EQ(read_bytes(dir / "piped" / name), read_bytes(dir / "file" / name)) << name;
        }
    }
}

TEST(standard_input, a_stream_cut_short_gives_its_whole_windows_or_says_what_is_wrong) {
    scratch_dir dir;
    std::vector<std::int64_t> samples(10 * 1000, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int64_t>((i * 7919) % 3000) - 1500;
    }
    write_bytes(
        dir / "open.wav",
        with_placeholder_sizes(riff_wav({1, 1, 1000, 16}, pcm_bytes(samples, 16)), 0xffffffffu));
    // Inside the third window of 2 seconds: two images, a complete run.
    const program_result cut =
        run_program(dir, {"-", "2", "cut", "--size", "8"}, "", "", "head -c 10000 open.wav");
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, "cut/from_0000_to_0002.png\ncut/from_0002_to_0004.png\n");
    EXPECT_TRUE(failed_with(run_program(dir, {"-", "2", "h"}, "", "", "head -c 30 open.wav"), 1,
                            "'-': the input ends inside the WAV header"));
    EXPECT_TRUE(failed_with(run_program(dir, {"-", "2", "t"}, "", "", "echo not a recording"), 1,
                            "'-': not a WAV stream"));
    // Too short for a window: the warning gives the length heard.
    const program_result short_stream =
        run_program(dir, {"-", "5", "s"}, "", "", "head -c 4044 open.wav");
    EXPECT_EQ(short_stream.status, 0);
    EXPECT_EQ(short_stream.err, "sonoslice: warning: the recording lasts 2.00 s: no whole "
                                "5-second window from second 0\n");
    // The writer never ends: -n and -e stop the run all the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-", "1", "n", "-n", "2", "--size", "8"},
          {"-", "1", "e", "-e", "2", "--size", "8"}}) {
        const program_result endless = run_program(dir, args, "", "", "(cat open.wav; yes)");
        EXPECT_EQ(endless.status, 0) << endless.err;
        EXPECT_EQ(line_count(endless.out), 2u);
    }
}

} // namespace
