// Recordings on standard input, as decoders and streaming writers give them.

#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// A WAV header as a streaming writer leaves it: sizes unknown when written.
std::string with_placeholder_sizes(std::string wav, std::uint32_t placeholder) {
    // Both offsets need a 44-byte header: 12 bytes of RIFF and WAVE, 24 of the "fmt " chunk, then
    // the data chunk's name at 36 and its size at 40.
    const std::string size = le32(placeholder);
    wav.replace(4, 4, size);
    wav.replace(40, 4, size); // the data chunk's, after a 16-byte "fmt "
    return wav;
}

// The file route gives the reference, asserted first because comparing with a failed run would
// prove nothing; each pipe must then give the same listing and bytes.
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
    // From second 1, the 7 s hold exactly three 2-second windows, the last ending on the last
    // frame: a route that lost the end would list only two.
    const program_result from_file =
        run_program(dir, {"rec.wav", "2", "file", "--size", "32", "-s", "1"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(line_count(from_file.out), 3u);
    // Writes of seven bytes fall across header fields and samples: six give 42 bytes, so the
    // seventh carries the last two of the header's 44 and two and a half samples.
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
        // The names repeat from pipe to pipe, so pictures left by the one before would pass for
        // this one's.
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
        // The cast comes before the subtraction because the index is unsigned and would wrap.
        // Values run from -1500 to 1499: i = 1 gives 1919 - 1500 = 419.
        samples[i] = static_cast<std::int64_t>((i * 7919) % 3000) - 1500;
    }
    write_bytes(
        dir / "open.wav",
        with_placeholder_sizes(riff_wav({1, 1, 1000, 16}, pcm_bytes(samples, 16)), 0xffffffffu));
    // Inside the third window of 2 seconds: two images, a complete run.
    const program_result cut =
        run_program(dir, {"-", "2", "cut", "--size", "8"}, "", "", "head -c 10000 open.wav");
    // (10000 - 44) / 2 = 4978 frames, or 4.978 s: the windows at 0 and 2 are whole, and the one at
    // 4 is dropped without failing the run.
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, "cut/from_0000_to_0002.png\ncut/from_0002_to_0004.png\n");
    // 30 bytes get past the RIFF and WAVE marks but end inside the "fmt " chunk, which runs to
    // byte 36.
    EXPECT_TRUE(failed_with(run_program(dir, {"-", "2", "h"}, "", "", "head -c 30 open.wav"), 1,
                            "'-': the input ends inside the WAV header"));
    EXPECT_TRUE(failed_with(run_program(dir, {"-", "2", "t"}, "", "", "echo not a recording"), 1,
                            "'-': not a WAV stream"));
    // Too short for a window: the warning gives the length heard.
    const program_result short_stream =
        run_program(dir, {"-", "5", "s"}, "", "", "head -c 4044 open.wav");
    // (4044 - 44) / 2 = 2000 frames. Having nothing to picture is a warning, not an error, so the
    // status stays 0.
    EXPECT_EQ(short_stream.status, 0);
    EXPECT_EQ(short_stream.err, "sonoslice: warning: the recording lasts 2.00 s: no whole "
                                "5-second window from second 0\n");
    // The writer never ends: -n and -e stop the run all the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-", "1", "n", "-n", "2", "--size", "8"},
          {"-", "1", "e", "-e", "2", "--size", "8"}}) {
        // With the size unknown, what yes writes after the recording counts as samples. A run that
        // waited for the end of its input would hang here rather than fail.
        const program_result endless = run_program(dir, args, "", "", "(cat open.wav; yes)");
        EXPECT_EQ(endless.status, 0) << endless.err;
        EXPECT_EQ(line_count(endless.out), 2u);
    }
}

// A stream of unknown length bounds no window: a step or start whose frame
// positions cannot be counted is refused before anything is read, whatever
// the stream holds; an end beyond reach limits nothing, as on a file.
TEST(standard_input, settings_beyond_countable_frames_are_refused_before_reading) {
    scratch_dir dir;
    std::vector<std::int64_t> samples(10 * 1000, 5);
    write_bytes(
        dir / "open.wav",
        with_placeholder_sizes(riff_wav({1, 1, 1000, 16}, pcm_bytes(samples, 16)), 0xffffffffu));
    const std::string top = "9223372036854775807"; // INT64_MAX; at 1000 Hz the last
                                                   // countable second is 9223372036854775
    struct stream_case {
        std::vector<std::string> args;
        int status;
        std::string message_part; // of the error, or of the only warning
        std::size_t image_num;
    };
    // 1152921504606846976 is 2^60: as seconds it fits in 64 bits, 1000 times it does not. A start
    // at 9223372036854772 is the last allowed, so it passes and only finds the recording over. The
    // end at INT64_MAX cuts nothing off: 10 / 2 = 5 images.
    const stream_case cases[] = {
        {{"-", "1152921504606846976", "o"},
         1,
         "seconds per image must be between 1 and 9223372036854775 at 1000 Hz, got "
         "1152921504606846976",
         0},
        {{"-", top, "o"}, 1, "seconds per image must be between 1 and 9223372036854775", 0},
        {{"-s", "1152921504606846976", "-", "3", "o"},
         1,
         "start second must be between 0 and 9223372036854772 for 3-second windows at 1000 Hz, "
         "got 1152921504606846976",
         0},
        {{"-s", top, "-", "3", "o"}, 1, "start second must be between 0 and 9223372036854772", 0},
        {{"-s", "9223372036854772", "-", "3", "o"}, 0, "the recording lasts 10.00 s", 0},
        {{"-e", top, "-", "2", "o"}, 0, "", 5},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::filesystem::remove_all(dir / "o");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "8"});
        const program_result result = run_program(dir, args, "", "", "cat open.wav");
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(line_count(result.out), c.image_num);
        if (c.status != 0) {
            EXPECT_TRUE(failed_with(result, c.status, c.message_part)) << result.err;
        } else if (!c.message_part.empty()) {
            EXPECT_NE(result.err.find(c.message_part), std::string::npos) << result.err;
            EXPECT_EQ(line_count(result.err), 1u) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

} // namespace

namespace {

// Runs `args` (with "REC" for the recording) on a file of `bytes` as
// libsndfile reads it, on the same samples with placeholder sizes, which we
// read ourselves from the file, and on those piped to standard input; the
// pictures go to "sized", "open" and "piped".
struct three_routes {
    program_result sized, open, piped;
};

// Directory and input file carry the route's name, so one argument list serves all three. The
// recording needs the 44-byte header with_placeholder_sizes relies on.
three_routes run_three_routes(const scratch_dir& dir, const std::string& bytes,
                              const std::vector<std::string>& args) {
    write_bytes(dir / "sized.wav", bytes);
    write_bytes(dir / "open.wav", with_placeholder_sizes(bytes, 0xffffffffu));
    three_routes result;
    for (const char* route : {"sized", "open", "piped"}) {
        std::filesystem::remove_all(dir / route);
        std::vector<std::string> own = args;
        for (auto& arg : own) {
            // Comparing with a std::string compares text, where two const char pointers would
            // compare addresses. Other arguments stay as they are, so none may be spelled REC or
            // OUT by chance.
            arg = arg == "REC" ? (route == std::string("piped") ? "-" : route + std::string(".wav"))
                  : arg == "OUT" ? route
                                 : arg;
        }
        const std::string input = route == std::string("piped") ? "cat open.wav" : "";
        program_result& into = route == std::string("sized")  ? result.sized
                               : route == std::string("open") ? result.open
                                                              : result.piped;
        into = run_program(dir, own, "", "", input);
    }
    return result;
}

// Makes the routes' output comparable: sized/a.png and piped/a.png both become ROUTEa.png. Quoted
// names occur in messages, those with a slash in listings. The loop ends because ROUTE contains
// none of the names.
std::string without_route_names(std::string text) {
    for (const char* name : {"'sized.wav'", "'open.wav'", "'-'", "sized/", "open/", "piped/"}) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
            text.replace(at, std::strlen(name), "ROUTE");
        }
    }
    return text;
}

// The sized file's run is the reference; the other two must match its listing and bytes for both
// channels, so a reader that mistook sample width, sign or interleaving would be caught.
TEST(standard_input, our_own_reader_gives_libsndfiles_pictures_for_every_encoding_and_channel) {
    scratch_dir dir;
    const struct {
        const char* name;
        std::uint16_t format_tag;
        std::uint16_t bits;
        // The tones stay within -1 and 1, so no scale overflows its type: 100 leaves 8-bit samples
        // between 28 and 228 once 128 is added, and 5e6 is under the 24-bit limit of 8388607. The
        // floats go far beyond 1, so clipping on one route would show.
        double scale; // of a sample of 1, stored
    } encodings[] = {
        {"8-bit PCM", 1, 8, 100.0},      {"16-bit PCM", 1, 16, 2e4},
        {"24-bit PCM", 1, 24, 5e6},      {"32-bit PCM", 1, 32, 1e9},
        {"32-bit float", 3, 32, 3000.5}, {"64-bit float", 3, 64, 3000.5},
    };
    for (const auto& encoding : encodings) {
        // Channel 0 a falling tone, channel 1 a rising one over noise: a
        // picture of the wrong channel or of misread samples differs.
        std::vector<double> frames;
        for (int i = 0; i < 3 * 1000; ++i) {
            const double t = i / 1000.0;
            // The frequency is the derivative of (400 - 60t)t, or 400 - 120t: 400 Hz falling to 40
            // Hz at 3 s. The other rises from 50 to 470 Hz, under half the sample rate. Pushing
            // one sample of each in turn interleaves the channels.
            frames.push_back(std::sin(2 * M_PI * (400 - 60 * t) * t));
            frames.push_back(0.5 * std::sin(2 * M_PI * (50 + 70 * t) * t) +
                             0.3 * std::sin(i * 7919.0));
        }
        std::string data;
        if (encoding.format_tag == 3) {
            for (auto& sample : frames) {
                sample *= encoding.scale;
            }
            data = float_bytes(frames, encoding.bits);
        } else {
            std::vector<std::int64_t> stored;
            for (const double sample : frames) {
                // 8-bit WAV samples are unsigned with silence at 128 and wider ones signed, so
                // only the 8-bit ones are shifted: -1 becomes -100 + 128 = 28.
                stored.push_back(static_cast<std::int64_t>(sample * encoding.scale) +
                                 (encoding.bits == 8 ? 128 : 0));
            }
            data = pcm_bytes(stored, encoding.bits);
        }
        const std::string wav = riff_wav({encoding.format_tag, 2, 1000, encoding.bits}, data);
        for (const char* channel : {"0", "1"}) {
            SCOPED_TRACE(::testing::Message() << encoding.name << ", channel " << channel);
            const three_routes runs =
                run_three_routes(dir, wav, {"REC", "1", "OUT", "--size", "24", "-c", channel});
            ASSERT_EQ(runs.sized.status, 0) << runs.sized.err;
            ASSERT_EQ(line_count(runs.sized.out), 3u);
            for (const auto* ours : {&runs.open, &runs.piped}) {
                EXPECT_EQ(ours->status, 0) << ours->err;
                EXPECT_EQ(ours->err, "");
                EXPECT_EQ(without_route_names(ours->out), without_route_names(runs.sized.out));
            }
            for (const auto& name : directory_names(dir / "sized")) {
                const std::string expected = read_bytes(dir / "sized" / name);
                // Inside EXPECT_TRUE a mismatch prints the picture's name, not the bytes of two
                // PNGs.
                EXPECT_TRUE(read_bytes(dir / "open" / name) == expected) << "open/" << name;
                EXPECT_TRUE(read_bytes(dir / "piped" / name) == expected) << "piped/" << name;
            }
        }
    }
}

TEST(standard_input, a_recording_that_ends_before_its_declared_length_says_so_once) {
    scratch_dir dir;
    std::vector<std::int64_t> samples(10 * 1000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int64_t>((i * 7919) % 3000) - 1500;
    }
    const std::string wav = riff_wav({1, 1, 1000, 16}, pcm_bytes(samples, 16));
    // The header of cut.wav still declares 10000 frames while 5250 follow. open_cut.wav holds as
    // many, but its placeholder declares no length to fall short of.
    write_bytes(dir / "cut.wav", wav.substr(0, 44 + 2 * 5250)); // 5.25 of 10 s
    write_bytes(dir / "open_cut.wav",
                with_placeholder_sizes(wav, 0xffffffffu).substr(0, 44 + 2 * 5250));
    write_bytes(dir / "list.txt", "cut.wav\n");
    const std::string warning = "sonoslice: warning: the recording ends after 5250 of the 10000 "
                                "frames its header declares (5.25 of 10.00 s)\n";
    // 5.25 s hold two 2-second windows. With -n 2 the run ends at second 4, before the missing
    // frames, so no warning is due. For the batch, substr(20) drops the 20 characters of
    // "sonoslice: warning: " to put the file's name in between.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* input;
        std::size_t image_num;
        std::string err;
    } cases[] = {
        {"file", {"cut.wav", "2", "out"}, "", 2, warning},
        {"standard input", {"-", "2", "out"}, "cat cut.wav", 2, warning},
        {"standard input, nothing pictured",
         {"-", "6", "out"},
         "cat cut.wav",
         0,
         warning + "sonoslice: warning: the recording lasts 5.25 s: no whole 6-second window "
                   "from second 0\n"},
        {"batch",
         {"--batch", "list.txt", "2", "out"},
         "",
         2,
         "sonoslice: warning: 'cut.wav': " + warning.substr(20)},
        {"standard input, stopped before its end",
         {"-", "2", "out", "-n", "2"},
         "cat cut.wav",
         2,
         ""},
        {"standard input declaring no length", {"-", "2", "out"}, "cat open_cut.wav", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--size", "8"});
        const program_result result = run_program(dir, args, "", "", c.input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(line_count(result.out), c.image_num);
        // Comparing all of standard error catches a warning given twice and fixes the order of
        // two.
        EXPECT_EQ(result.err, c.err);
    }
}

// Verdict and wording must agree on all three routes once their names are taken out, so changing a
// header check in one reader alone fails here.
TEST(standard_input, every_route_gives_the_same_answer_about_a_header) {
    scratch_dir dir;
    const std::string pcm(3000, '\x11');
    // The block align stands 12 bytes into the "fmt " body, which begins at 20. The lambda returns
    // by value, so the reference that replace gives is copied before the parameter ends.
    const auto with_block_align = [](std::string wav, std::uint16_t block_align) {
        return wav.replace(32, 2, le16(block_align)); // in the 16-byte "fmt " body
    };
    // The accepted case has one-byte samples in 1024 channels at 1 Hz: 3072 bytes are 3 frames, 3
    // s and so three pictures. Two channels of 16 bits take 4-byte frames, so a block align of 3
    // contradicts its header.
    const struct {
        const char* name;
        std::string bytes;
        const char* message_part; // "" when pictured
    } cases[] = {
        {"1024 channels, the most read", riff_wav({1, 1024, 1, 8}, std::string(1024 * 3, 'x')), ""},
        {"1025 channels", riff_wav({1, 1025, 1, 8}, std::string(1025 * 3, 'x')),
         "1025 channels: at most 1024 are read"},
        {"no channels", riff_wav({1, 0, 1000, 16}, pcm), "no channels"},
        {"frames of 3 bytes for 2 channels of 16 bits",
         with_block_align(riff_wav({1, 2, 1000, 16}, pcm), 3),
         "unsupported sample encoding: format 1, 3-byte frames of 2 channels"},
        {"mu-law, lossy", riff_wav({7, 1, 1000, 8}, pcm),
         "unsupported sample encoding: U-Law, which is lossy: decode it to WAV"},
        {"MPEG in WAV, lossy", riff_wav({0x55, 1, 1000, 16}, pcm),
         "unsupported sample encoding: MPEG Layer III, which is lossy: decode it to WAV"},
        {"floats of 16 bits", riff_wav({3, 1, 1000, 16}, pcm), "floating-point samples of 16"},
        {"a sample rate of 0", riff_wav({1, 1, 0, 16}, pcm), "invalid sample rate 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const three_routes runs =
            run_three_routes(dir, c.bytes, {"REC", "1", "OUT", "--size", "8"});
        for (const auto* run : {&runs.sized, &runs.open, &runs.piped}) {
            if (*c.message_part == '\0') {
                EXPECT_EQ(run->status, 0) << run->err;
                EXPECT_EQ(line_count(run->out), 3u);
            } else {
                EXPECT_TRUE(failed_with(*run, 1, c.message_part));
            }
            EXPECT_EQ(without_route_names(run->err), without_route_names(runs.sized.err));
        }
    }
    // Compressed containers, which only their leading bytes name, on standard
    // input: decoded there too, so bytes that are not audio fail alike; what
    // is not decoded is refused with the hint.
    write_bytes(dir / "a.ogg", "OggS" + std::string(100, '\0'));
    write_bytes(dir / "a.mp3", "ID3" + std::string(100, '\0'));
    write_bytes(dir / "a.m4a", le32(32) + "ftypM4A " + std::string(100, '\0'));
    const struct {
        const char* name;
        const char* message_part;
    } compressed[] = {
        {"a.ogg", "not Ogg Vorbis or Opus it can decode"},
        {"a.mp3", "no MPEG audio frame it can decode"},
        {"a.m4a", "is lossy audio it does not decode: decode it to WAV and picture that"}};
    for (const auto& c : compressed) {
        SCOPED_TRACE(c.name);
        const program_result from_file = run_program(dir, {c.name, "1", "out"});
        const program_result piped =
            run_program(dir, {"-", "1", "out"}, "", "", std::string("cat ") + c.name);
        // The text before the closing quote names the input and differs by route, so only the rest
        // is compared. If no name is quoted, find gives npos and substr throws, failing the test.
        const auto reason = [](const std::string& err) { return err.substr(err.find("': ")); };
        EXPECT_TRUE(failed_with(piped, 1, c.message_part));
        EXPECT_EQ(reason(piped.err), reason(from_file.err));
    }
}

} // namespace
