// Recordings and settings from anywhere: each row ends as the table says, with
// a clear diagnostic or a complete run, and never a crash, a hang or a
// partial image.

#include "program_runner.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>

namespace {

// The values stay in -1000..999 and jump from one to the next: i = 0, 1, 2 give -1000, 919 and
// 838. The same frame_num gives the same bytes each time, so rows can cut the result by offset: a
// 44-byte header, then 2 bytes per frame.
std::string mono16(std::uint32_t rate, std::size_t frame_num) {
    std::vector<std::int64_t> samples(frame_num);
    for (std::size_t i = 0; i < frame_num; ++i) {
        samples[i] = static_cast<std::int64_t>((i * 7919) % 2000) - 1000;
    }
    return riff_wav({1, 1, rate, 16}, pcm_bytes(samples, 16));
}

// 300 samples at 100 Hz make three one-second windows. The first holds a NaN and both infinities,
// the second a single NaN at sample 150, and the third is finite throughout. The row expects 3
// images and an empty stderr, so such samples must neither stop a window nor cause a warning.
std::string nonfinite_floats() {
    std::vector<double> samples(300, 0.5);
    samples[10] = std::nan("");
    samples[20] = std::numeric_limits<double>::infinity();
    samples[30] = -std::numeric_limits<double>::infinity();
    samples[150] = std::nan("");
    return riff_wav({3, 1, 100, 32}, float_bytes(samples, 32));
}

// 1024 interleaved channels of 20 frames at 10 Hz last 2 s, hence 2 images in the row.
std::string thousand_channels() {
    std::vector<std::int64_t> frames(1024 * 20);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Index i counts samples across channels, so i % 1024 == 0 picks the first channel. It
        // varies from frame to frame (0, then 31744 % 3000 = 1744), while the other 1023 channels
        // stay at full scale.
        frames[i] = static_cast<std::int64_t>(i % 1024 == 0 ? (i * 31) % 3000 : 32767);
    }
    return riff_wav({1, 1024, 10, 16}, pcm_bytes(frames, 16));
}

// Kept as text because the values go onto a command line. Deriving them from numeric_limits keeps
// them on the exact edge, where adding one second more would overflow.
const std::string i64_max = std::to_string(std::numeric_limits<std::int64_t>::max());
// The lower limit has no positive counterpart in the type: reading its digits as a positive number
// and then negating would overflow.
const std::string i64_min = std::to_string(std::numeric_limits<std::int64_t>::min());

// Run as "rec.wav STEP out --size 16 OPTIONS...".
struct hostile_case {
    const char* name;
    std::function<std::string()> recording; // written to rec.wav
    // The seconds per image, as text, so that a row can pass either end of the 64-bit range
    // unchanged.
    std::string step;
    std::vector<std::string> options;
    // The exit status; it also selects the checks on stderr: non-zero asks for a failure
    // diagnostic, 0 for one warning or for silence.
    int status;
    // Counts both the files found in "out" and the lines on standard output, so a run must list
    // exactly what it made.
    std::size_t image_num;
    // An empty string beside status 0 and at least one image means that stderr must be empty. With
    // status 0 and no image a warning is required in any case.
    const char* message_part; // in the diagnostic, or the one warning when the status is 0
};

// Only whole windows count in the images column: 650 frames at 100 Hz are 6.5 s and give 6 images
// for a step of 1. A refused recording is expected to give none.
const hostile_case hostile_cases[] = {
    // name, recording, step, options, status, images, diagnostic names
    {"no fmt chunk",
     [] { return riff_of(chunk("data", std::string(400, '\1'))); },
     "1",
     {},
     1,
     0,
     "not a recording it can read: Error in WAV file. No 'data' chunk marker"},
    {"truncated fmt chunk",
     [] {
         // Eight bytes reach only through the format tag, channel count and sample rate. The 16
         // bytes of a plain PCM body would go on to the byte rate, block size and bits per sample.
         return riff_of(chunk("fmt ", fmt_body({1, 1, 100, 16}).substr(0, 8)) +
                        chunk("data", std::string(400, '\1')));
     },
     "1",
     {},
     1,
     0,
     "Short 'fmt ' chunk"},
    {"zero channels",
     [] {
         return riff_wav({1, 0, 100, 16}, std::string(400, '\1'));
     },
     "1",
     {},
     1,
     0,
     "no channels"},
    {"zero sample rate",
     [] {
         return riff_wav({1, 1, 0, 16}, std::string(400, '\1'));
     },
     "1",
     {},
     1,
     0,
     "invalid sample rate 0"},
    {"sample rate beyond a signed 32-bit integer",
     [] {
         // 0x80000000 is 2147483648, one more than a signed 32-bit integer holds. The diagnostic
         // must show it as that positive number, not wrapped to a negative one.
         return riff_wav({1, 1, 0x80000000u, 16}, std::string(400, '\1'));
     },
     "1",
     {},
     1,
     0,
     "invalid sample rate 2147483648"},
    {"zero bits per sample",
     [] {
         return riff_wav({1, 1, 100, 0}, std::string(400, '\1'));
     },
     "1",
     {},
     1,
     0,
     "unimplemented format"},
    {"12 bits per sample: read in their 16-bit containers",
     [] {
         // Each 12-bit sample takes 2 bytes, so the 400 bytes are 200 frames, or 2 s at 100 Hz:
         // two images.
         return riff_wav({1, 1, 100, 12}, std::string(400, '\1'));
     },
     "1",
     {},
     0,
     2,
     ""},
    {"33 bits per sample",
     [] {
         return riff_wav({1, 1, 100, 33}, std::string(400, '\1'));
     },
     "1",
     {},
     1,
     0,
     "unimplemented format"},
    {"data chunk promising more than the file holds: 3.5 s of 10",
     [] { return mono16(100, 1000).substr(0, 44 + 2 * 350); },
     "1",
     {},
     0,
     3,
     "the recording ends after 350 of the 1000 frames its header declares (3.50 of 10.00 s)"},
    {"data chunk of odd length",
     [] {
         // 150 frames take 300 bytes, and the extra byte is half a sample. The recording still
         // counts as 1.5 s, which gives one image and no warning.
         return riff_of(chunk("fmt ", fmt_body({1, 1, 100, 16})) +
                        chunk("data", mono16(100, 150).substr(44) + "\x7f"));
     },
     "1",
     {},
     0,
     1,
     ""},
    {"garbage after a valid header and data",
     [] { return mono16(100, 300) + "LIST\xff\xff\xff\x7fgarbage that is not a chunk"; },
     "1",
     {},
     0,
     3,
     ""},
    {"a thousand channels and more", thousand_channels, "1", {}, 0, 2, ""},
    {"an encoding the program refuses",
     [] {
         return riff_wav({7, 1, 100, 8}, std::string(400, 'x'));
     },
     "1",
     {},
     1,
     0,
     "U-Law"},
    {"MPEG Layer III inside a WAVE file",
     [] {
         // The extension size of 12 agrees with the five fields after it (2 + 4 + 2 + 2 + 2
         // bytes), so the header is well formed and the encoding alone is the reason to refuse it.
         return riff_of(chunk("fmt ", le16(0x55) + le16(1) + le32(8000) + le32(1000) + le16(1) +
                                          le16(0) + le16(12) + le16(1) + le32(2) + le16(104) +
                                          le16(1) + le16(1393)) +
                        chunk("data", std::string(400, '\xff')));
     },
     "1",
     {},
     1,
     0,
     "MPEG Layer III"},
    {"a raw MPEG stream of garbage named .wav: refused without a decoder's own chatter",
     [] {
         // The first two bytes carry the set bits of an MPEG audio frame sync, so the content
         // looks like a stream at its start although its name ends in .wav.
         std::string frame = "\xff\xfb\x90\x64" + std::string(60, '\0') + "\xff\xff\x00\x7a";
         for (int i = 0; i < 300; ++i) {
             // 73 is odd, so the product modulo 256 runs through all 256 byte values before it
             // repeats; the last 44 of the 300 bytes are the repeats.
             frame += static_cast<char>((i * 73) % 256);
         }
         return frame;
     },
     "1",
     {},
     1,
     0,
     "no MPEG audio frame it can decode"},
    {"NaN and infinite float samples", nonfinite_floats, "1", {}, 0, 3, ""},
    {"RF64 left by a streaming writer: sizes of 0 in ds64, read to its end",
     [] {
         // Dropping the 44-byte header leaves 1300 bytes of samples, to be set behind the RF64
         // header built below.
         std::string data = mono16(100, 650).substr(44);
         // In RF64 a 32-bit size of 0xffffffff refers the reader to the ds64 chunk, whose sizes
         // here are 0. The data header is spelled out by hand because it must hold that marker
         // instead of the real length.
         return "RF64" + le32(0xffffffffu) + "WAVE" + chunk("ds64", std::string(28, '\0')) +
                chunk("fmt ", fmt_body({1, 1, 100, 16})) + "data" + le32(0xffffffffu) + data;
     },
     "1",
     {},
     0,
     6,
     ""},
    {"a ds64 chunk claiming 4 GB, in a file of a few bytes",
     [] { return riff_of("ds64" + le32(0xfffffff0u) + std::string(64, '\0')); },
     "1",
     {},
     1,
     0,
     "No 'data' chunk marker"},
    {"RIFF left by a streaming writer: sizes of 0, read to its end",
     [] {
         std::string wav = mono16(100, 650);
         // Bytes 4 to 7 hold the RIFF size. Replacing four bytes with four leaves later offsets
         // unchanged, so the data size is still found at 40.
         wav.replace(4, 4, le32(0));
         wav.replace(40, 4, le32(0));
         return wav;
     },
     "1",
     {},
     0,
     6,
     ""},
    {"two data chunks",
     [] {
         // The two chunks are each valid alone and differ in content, so taking either one would
         // silently drop the other's samples.
         return riff_of(chunk("fmt ", fmt_body({1, 1, 100, 16})) +
                        chunk("data", std::string(400, '\1')) +
                        chunk("data", std::string(400, '\2')));
     },
     "1",
     {},
     1,
     0,
     "more than one data chunk"},
    {"floats of 16 bits",
     [] {
         return riff_wav({3, 1, 100, 16}, std::string(400, '\1'));
     },
     "1",
     {},
     1,
     0,
     "floating-point samples of 16 bits"},
    {"a sample rate of 1 Hz: windows of one sample",
     [] { return mono16(1, 5); },
     "1",
     {},
     0,
     5,
     ""},
    {"a size too large to allocate",
     [] { return mono16(100, 300); },
     "1",
     {"--size", "2000000000"},
     1,
     0,
     "an image of size 2000000000 from a window of 1 s (100 frames) needs about"},
    {"start at the top of its type",
     [] { return mono16(100, 300); },
     "1",
     {"-s", i64_max},
     0,
     0,
     "it has nothing from second 9223372036854775807 on"},
    {"start at the bottom of its type",
     [] { return mono16(100, 300); },
     "1",
     {"-s", i64_min},
     1,
     0,
     "start second"},
    {"end at the top of its type", [] { return mono16(100, 300); }, "1", {"-e", i64_max}, 0, 3, ""},
    {"end at the bottom of its type",
     [] { return mono16(100, 300); },
     "1",
     {"-e", i64_min},
     0,
     3,
     ""},
    {"step at the top of its type",
     [] { return mono16(100, 300); },
     i64_max,
     {},
     0,
     0,
     "no whole 9223372036854775807-second window"},
    {"step at the bottom of its type",
     [] { return mono16(100, 300); },
     i64_min,
     {},
     1,
     0,
     "seconds per image"},
    {"number at the top of its type",
     [] { return mono16(100, 300); },
     "1",
     {"-n", i64_max},
     0,
     3,
     ""},
};

TEST(hostile_input, every_row_ends_as_the_table_says) {
    for (const auto& c : hostile_cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, so images left by an earlier row cannot be counted in this
        // one.
        scratch_dir dir;
        write_bytes(dir / "rec.wav", c.recording());
        // The row's options come after this --size. A row that gives its own, such as 2000000000,
        // thus passes the option twice, and its expected message names the later value.
        std::vector<std::string> args = {"rec.wav", c.step, "out", "--size", "16"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, c.status) << result.err;
        std::size_t images = 0;
        // The output directory must exist even when the recording is refused. This is an ASSERT
        // because listing a missing directory could not go on; it ends the whole test, not just
        // this row.
        ASSERT_TRUE(std::filesystem::is_directory(dir / "out"));
        for (const auto& name : directory_names(dir / "out")) {
            // imread returns an empty matrix for a file it cannot decode, so a broken image shows
            // up as a size other than 16 by 16.
            const cv::Mat image = cv::imread((dir / "out" / name).string());
            EXPECT_EQ(image.size(), cv::Size(16, 16)) << name;
            ++images;
        }
        EXPECT_EQ(images, c.image_num);
        EXPECT_EQ(line_count(result.out), c.image_num);
        if (c.status != 0) {
            EXPECT_TRUE(failed_with(result, c.status, c.message_part));
        } else if (c.image_num == 0 || *c.message_part != '\0') {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(result.err.rfind("sonoslice: warning: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.message_part), std::string::npos) << result.err;
            EXPECT_EQ(line_count(result.err), 1u) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST(hostile_input, places_that_are_not_a_recording_or_not_a_directory_fail_cleanly) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", mono16(100, 300));
    std::filesystem::create_directory(dir / "a_directory.wav");
    // Nothing ever opens the other end of this pipe, so a plain blocking open for reading would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    write_bytes(dir / "a_file", "");
    // The link target is relative and is never created, so the name exists as a link but leads
    // nowhere.
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    const struct {
        std::vector<std::string> args;
        const char* message_part;
        // 1 sends the row through failed_with. A larger number asks for that many lines on stderr,
        // the first being an error.
        std::size_t diagnostic_num;
    } cases[] = {
        {{"a_directory.wav"}, "a_directory.wav", 1},
        {{"fifo.wav"}, "fifo.wav", 1}, // refused at once, not waiting for a writer
        {{"rec.wav", "1", "/proc/sonoslice-cannot-create/out"},
         "cannot create output directory",
         1},
        {{"rec.wav", "1", "a_file"}, "'a_file': it is a regular file", 1},
        {{"rec.wav", "1", "dangling"},
         "'dangling': it is a symbolic link to 'nowhere', which does not exist",
         1},
        // Exists, but nothing can be written in it (even by root): every
        // image fails, each is reported, none is listed.
        {{"rec.wav", "1", "/proc/self/fdinfo"}, "from_0000_to_0001.png", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const program_result result = run_program(dir, c.args);
        EXPECT_EQ(result.out, "");
        if (c.diagnostic_num == 1) {
            EXPECT_TRUE(failed_with(result, 1, c.message_part));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err.rfind("sonoslice: error: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.message_part), std::string::npos) << result.err;
            // 300 frames at 100 Hz give three one-second images, so three failures are reported,
            // one per line; a run that stopped at the first would print fewer.
            EXPECT_EQ(line_count(result.err), c.diagnostic_num) << result.err;
        }
    }
}

} // namespace
