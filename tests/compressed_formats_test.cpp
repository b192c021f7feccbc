// MP3, Ogg Vorbis and Opus, decoded in one pass from the start: against
// the same samples decoded by libsndfile here and pictured from a WAV file,
// through every route, and on damaged input.

#include "program_runner.hpp"
#include "recording_reader.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A rate that Opus codes natively, so the three formats can share one signal and no resampling
// moves the click or changes the frame count.
constexpr int rate = 48000;
// Inside the 2-second window from second 2 to 4, and away from any window edge: 100000 / 48000 =
// 2.083.
constexpr int click_at = 100000; // a frame; about 2.08 s in
// Not a multiple of the 2-second windows most tests ask for: 7 seconds hold three whole ones and
// one second over. With 1-second windows there are seven, the bound the damaged-input test
// compares with.
constexpr int seconds = 7;

// Two tones and a click on channel 0 at a known frame, a third tone on
// channel 1.
std::vector<float> signal() {
    std::vector<float> frames;
    for (int i = 0; i < seconds * rate; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The tones reach at most 0.15 together. At the click the 440 Hz tone is about -0.087 and
        // the 3000 Hz tone about 0, so the sample is near 0.81: by far the loudest, yet below full
        // scale.
        frames.push_back(static_cast<float>(0.1 * std::sin(2 * M_PI * 440 * t) +
                                            0.05 * std::sin(2 * M_PI * 3000 * t) +
                                            (i == click_at ? 0.9 : 0.0)));
        // Another frequency and level than channel 0, so that pictures made from the wrong channel
        // differ.
        frames.push_back(static_cast<float>(0.2 * std::sin(2 * M_PI * 1000 * t)));
    }
    return frames;
}

struct codec {
    const char* name; // also the file's extension
    int format;
};

// The order matters: the fixture fills `decoded` in step with this table, and tests use one index
// k for both.
const codec codecs[] = {
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
};

// A 64-bit float WAV file of decoded samples times `scale`: the reference
// route, read sample for sample as stored.
std::string reference_wav(const decoded_audio& audio, double scale) {
    std::vector<double> values;
    for (const float sample : audio.interleaved) {
        values.push_back(static_cast<double>(sample) * scale);
    }
    return riff_wav({3, static_cast<std::uint16_t>(audio.channel_num),
                     static_cast<std::uint32_t>(audio.sample_rate), 64},
                    float_bytes(values, 64));
}

// Every file a run left in `dir`, by name, with its bytes.
std::vector<std::pair<std::string, std::string>> outputs(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : directory_names(dir)) {
        files.emplace_back(name, read_bytes(dir / name));
    }
    return files;
}

struct compressed_files : ::testing::Test {
    // Runs before each test. The bytes written to rec.mp3, rec.ogg and rec.opus are the same ones
    // libsndfile decodes into `decoded`, so what the lossy encoders change is in both sides of a
    // comparison and cancels out.
    void SetUp() override {
        const auto frames = signal();
        for (const auto& c : codecs) {
            const std::string bytes = compressed_bytes(c.format, 2, rate, frames);
            write_bytes(dir / (std::string("rec.") + c.name), bytes);
            decoded.push_back(decoded_by_libsndfile(bytes));
        }
    }
    scratch_dir dir;
    // decoded[k] holds the samples of codecs[k], interleaved as in signal().
    std::vector<decoded_audio> decoded;
};

// For each codec and setting, a run on the uncompressed reference gives the expected files; then
// the compressed file goes through one, two and four jobs, a pipe and a batch list, and each must
// give identical bytes.
TEST_F(compressed_files, every_route_gives_the_pictures_of_the_decoded_samples_at_16_bit_scale) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        // Scaled by 32768, a decoded 0.5 is stored as 16384, the value a 16-bit recording would
        // hold.
        double reference_scale; // of the decoded floats in the reference WAV file
    } settings[] = {
        {"pictures", {"--size", "64"}, 32768.0},
        {"channel 1, from second 2, two windows",
         {"--size", "48", "-c", "1", "-s", "2", "-n", "2"},
         32768.0},
        {"arrays of a mel axis",
         {"--format", "npy", "--frequency-scale", "mel", "--segment", "1024"},
         32768.0},
        // Full scale 32768, so that dB re full scale are those of the floats.
        {"full scale", {"--size", "48", "--full-scale", "--levels", "-90:0"}, 1.0},
    };
    for (std::size_t k = 0; k < std::size(codecs); ++k) {
        const std::string file = std::string("rec.") + codecs[k].name;
        write_bytes(dir / "reference.wav", reference_wav(decoded[k], 1.0));
        for (const auto& s : settings) {
            SCOPED_TRACE(file + ", " + s.name);
            write_bytes(dir / "reference.wav", reference_wav(decoded[k], s.reference_scale));
            // Runs the program with 2-second windows into dir/out and returns what it wrote. It
            // checks with EXPECT, not ASSERT, because a fatal gtest assertion needs a function
            // returning void.
            const auto run = [&](const std::string& input, const std::string& out,
                                 const std::vector<std::string>& extra, const std::string& pipe) {
                std::vector<std::string> args = {input, "2", out};
                args.insert(args.end(), s.options.begin(), s.options.end());
                args.insert(args.end(), extra.begin(), extra.end());
                const program_result result = run_program(dir, args, "", "", pipe);
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(result.err, "");
                return outputs(dir / out);
            };
            const auto expected = run("reference.wav", "reference", {}, "");
            // Without this, runs that write nothing would compare equal to an empty reference and
            // pass.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(run(file, "j1", {"-j", "1"}, ""), expected);
            EXPECT_EQ(run(file, "j2", {"-j", "2"}, ""), expected);
            EXPECT_EQ(run(file, "j4", {"-j", "4"}, ""), expected);
            // From a pipe the decoder cannot seek, and the file's name and extension are not there
            // to help tell the format.
            EXPECT_EQ(run("-", "piped", {"-j", "4"}, "cat " + file), expected);
            write_bytes(dir / "list", file + "\n");
            // The returned list is dropped on purpose: a batch puts each recording's files in a
            // directory of its own under the output, named without the extension, so the next line
            // looks in batch/rec.
            run("list", "batch", {"--batch", "-j", "3"}, "");
            EXPECT_EQ(outputs(dir / "batch" / "rec"), expected);
            // The next setting uses the same directory names. A setting with fewer windows, such
            // as -n 2, would otherwise be compared along with files left by the one before.
            for (const char* out : {"reference", "j1", "j2", "j4", "piped", "batch"}) {
                std::filesystem::remove_all(dir / out);
            }
        }
    }
}

TEST_F(compressed_files, the_first_sample_is_the_original_s_first_and_the_length_what_decodes) {
    for (std::size_t k = 0; k < std::size(codecs); ++k) {
        SCOPED_TRACE(codecs[k].name);
        recording source = open_recording((dir / (std::string("rec.") + codecs[k].name)).string());
        EXPECT_TRUE(source.properties.is_stream);
        // The frame count is -1 while the length is unknown: it comes out only by decoding to the
        // end.
        EXPECT_EQ(source.properties.frame_num, -1);
        EXPECT_EQ(source.properties.sample_rate, rate);
        EXPECT_EQ(source.properties.full_scale, 32768.0);
        const auto samples = read_channel(source, 0, 0, seconds * rate);
        std::size_t loudest = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A strict comparison keeps the earliest of equal peaks. With no samples `loudest`
            // stays 0, which the check after the loop rejects.
            if (std::abs(samples[i]) > std::abs(samples[loudest])) {
                loudest = i;
            }
            // Neither rounded to integers nor clipped: exactly the decoder's
            // float times 32768.
            ASSERT_EQ(samples[i], static_cast<double>(decoded[k].interleaved[2 * i]) * 32768.0);
        }
        // Encoders put extra samples before the audio. Were they left in, the click would come
        // later than frame 100000.
        EXPECT_EQ(loudest, static_cast<std::size_t>(click_at));
        // Asked only after the read above, as the count grows with decoding. It must be 7 * 48000
        // = 336000: no padding counted at the end, nothing lost.
        EXPECT_EQ(stream_frames_read(source), seconds * rate);
    }
}

TEST_F(compressed_files, overview_page_plays_them_from_their_path) {
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("rec.") + c.name;
        const program_result result =
            run_program(dir, {"--index", "--size", "32", file, "2", c.name});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string html = read_bytes(dir / c.name / "index.html");
        // The page lies one directory below the recording, hence "../". The fragment t=2,4 has the
        // browser play just the second 2-second window.
        EXPECT_NE(html.find("src=\"../" + file + "#t=2,4\""), std::string::npos);
        // The notice must be absent here; the piped run below, which has no path a page could link
        // to, must show it.
        EXPECT_EQ(html.find("No sound"), std::string::npos);
    }
    const program_result piped =
        run_program(dir, {"--index", "--size", "32", "-", "2", "piped"}, "", "", "cat rec.mp3");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(read_bytes(dir / "piped" / "index.html")
                  .find("No sound: the recording came on "
                        "standard input"),
              std::string::npos);
}

TEST_F(compressed_files, a_writer_that_pauses_inside_the_leading_bytes_is_waited_for) {
    // The container is known from the first bytes, which stay in the pipe
    // for its decoder: a writer that has written two of them so far has
    // not written a WAV header.
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("rec.") + c.name;
        const program_result direct = run_program(dir, {file, "2", "direct", "--size", "16"});
        // `head -c 2` sends bytes 1 and 2, and `tail -c +3` starts at byte 3, so the joined stream
        // equals the file, with a 0.3-second gap inside its first four bytes.
        const program_result piped =
            run_program(dir, {"-", "2", "piped", "--size", "16"}, "", "",
                        "(head -c 2 " + file + "; sleep 0.3; tail -c +3 " + file + ")");
        EXPECT_EQ(piped.status, 0) << piped.err;
        // One line of output for each whole window: 7 seconds give three of 2 seconds, and the
        // last second gives none.
        EXPECT_EQ(line_count(piped.out), 3u);
        EXPECT_EQ(outputs(dir / "piped"), outputs(dir / "direct"));
        // Both names are used again for the next codec, so its comparison must start without these
        // files.
        std::filesystem::remove_all(dir / "direct");
        std::filesystem::remove_all(dir / "piped");
    }
}

TEST_F(compressed_files, a_span_shorter_than_a_window_is_said_so_before_any_decoding) {
    // Their length is unknown until decoded, as a stream's whose header
    // leaves it open.
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.name);
        const program_result result =
            run_program(dir, {std::string("rec.") + c.name, "3", "out", "-s", "1", "-e", "3"});
        EXPECT_EQ(result.status, 0);
        // The span from 1 to 3 is 2 seconds against a 3-second window, which the options alone
        // settle. Matching the whole of stderr also rules out a second message.
        EXPECT_EQ(result.err, "sonoslice: warning: the span from second 1 to second 3 is shorter "
                              "than one 3-second window\n");
    }
}

// A frame's header at `at` or after it, in an MP3 file's bytes.
std::size_t frame_after(const std::string& mp3, std::size_t at) {
    while (!(static_cast<unsigned char>(mp3[at]) == 0xff &&
             (static_cast<unsigned char>(mp3[at + 1]) & 0xe0) == 0xe0)) {
        ++at;
    }
    return at;
}

TEST_F(compressed_files, damaged_input_ends_with_one_diagnostic_and_the_whole_windows_before) {
    const std::string mp3 = read_bytes(dir / "rec.mp3");
    const std::string ogg = read_bytes(dir / "rec.ogg");
    const std::string opus = read_bytes(dir / "rec.opus");
    std::string garbage;
    for (int i = 0; i < 4000; ++i) {
        // The remainder is at most 250, so the byte 0xff never occurs and no MPEG frame header can
        // turn up in the garbage by chance. The values start 13, 151, 38.
        garbage += static_cast<char>((i * 7919 + 13) % 251);
    }
    // A complete tag of 26 bytes: a 10-byte header whose last byte gives the size, 0x10 = 16, and
    // 16 zero bytes of body. The zeros are built as std::string because a literal would end at the
    // first of them.
    const std::string id3 = "ID3\x04" + std::string(5, '\0') + "\x10" + std::string(16, '\0');
    // A page's checksum broken in the middle of the file.
    std::string broken_page = ogg;
    const std::size_t page = broken_page.find("OggS", broken_page.size() / 2);
    // The checksum starts 22 bytes into an Ogg page header. XOR with a nonzero value changes the
    // byte whatever it was, and the audio data stays as it is.
    broken_page[page + 22] = static_cast<char>(broken_page[page + 22] ^ 0x55);
    // One page with the first-page flag 0x02 and a single segment of 0x50 = 80 bytes: 11 of text
    // and 69 zeros.
    std::string speex_page = "OggS" + std::string(1, '\0') + "\x02" + std::string(20, '\0') +
                             "\x01\x50" + "Speex   1.2" + std::string(69, '\0');
    const struct {
        const char* name;
        std::string bytes;
        // Index 0 is the file route and 1 the pipe route, as in `message_part`; the loop variable
        // `route` picks from both. They are apart because the wording can differ, as for the empty
        // input.
        int status[2];               // from the file, from a pipe
        const char* message_part[2]; // with status 0, of a warning; "": no diagnostic at all
        bool some_kept;              // whole windows before the fault, not all seven
    } cases[] = {
        {"an MP3 cut short mid-frame",
         mp3.substr(0, frame_after(mp3, mp3.size() / 2) + 100),
         {1, 1},
         {"the decoder stops after", "the MPEG decoder fails"},
         true},
        // At a variable bit rate the bytes skipped do not say how long.
        {"garbage in the middle of an MP3",
         mp3.substr(0, mp3.size() / 2) + garbage + garbage + mp3.substr(mp3.size() / 2),
         {1, 1},
         {"the time of what follows is not known", "the time of what follows is not known"},
         true},
        {"garbage after an ID3 tag",
         id3 + garbage,
         {1, 1},
         {"no MPEG audio frame it can decode", "no MPEG audio frame it can decode"},
         false},
        {"an ID3 tag with no audio",
         id3,
         {1, 1},
         {"no MPEG audio frame it can decode", "no MPEG audio frame it can decode"},
         false},
        {"an Ogg Vorbis page whose checksum is broken",
         broken_page,
         {1, 1},
         {"damaged at 00:00:0", "damaged at 00:00:0"},
         true},
        {"an Opus file cut short",
         opus.substr(0, opus.size() / 2),
         {0, 0},
         {"without the last page of its Ogg stream: it is cut short",
          "without the last page of its Ogg stream: it is cut short"},
         true},
        {"an Ogg stream of an unknown codec",
         speex_page,
         {1, 1},
         {"not Ogg Vorbis or Opus it can decode", "not Ogg Vorbis or Opus it can decode"},
         false},
        {"a zero-length file",
         "",
         {1, 1},
         {"no WAV, RF64, RIFX, AIFF, FLAC, Wave64, CAF, Ogg", "the input is empty"},
         false},
        {"AAC in ADTS frames",
         "\xff\xf1\x50\x80" + garbage,
         {1, 1},
         {"AAC audio (ADTS) is lossy audio it does not decode: decode it to WAV",
          "AAC audio (ADTS) is lossy"},
         false},
        {"AAC in an MPEG-4 file",
         le32(24) + "ftypM4A " + garbage,
         {1, 1},
         {"MPEG-4 audio (AAC, M4A) is lossy audio it does not decode: decode it to WAV",
          "MPEG-4 audio (AAC, M4A) is lossy"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "bad", c.bytes);
        for (const int route : {0, 1}) {
            SCOPED_TRACE(route == 0 ? "from the file" : "from a pipe");
            // Files from the previous route or case must not be there when this run starts.
            std::filesystem::remove_all(dir / "out");
            const program_result result =
                run_program(dir, {route == 0 ? "bad" : "-", "1", "out", "--size", "16", "-j", "2"},
                            "", "", route == 0 ? "" : "cat bad");
            if (c.status[route] == 0) {
                EXPECT_EQ(result.status, 0) << result.err;
                const std::string warning = c.message_part[route];
                EXPECT_EQ(line_count(result.err), warning.empty() ? 0u : 1u) << result.err;
                EXPECT_NE(result.err.find(warning), std::string::npos) << result.err;
            } else {
                // One line: no decoder's own messages beside it.
                EXPECT_TRUE(failed_with(result, c.status[route], c.message_part[route]));
            }
            // Stdout has a line for each window written, so with 1-second windows a sound file
            // would give 7. A fault midway must leave 1 to 6: windows before it are kept, and none
            // is made up after it.
            const std::size_t kept = line_count(result.out);
            if (c.some_kept) {
                EXPECT_GT(kept, 0u);
                EXPECT_LT(kept, 7u);
            } else {
                // Nothing could be decoded, so no window may be reported.
                EXPECT_EQ(kept, 0u);
            }
        }
    }
}

} // namespace
