/*
 * Each test writes a small recording into its own scratch directory, opens it with open_recording
 * and compares what read_channel returns with the values put in. Most files are built byte by byte
 * behind a RIFF header, which allows headers no normal writer would produce. Other containers and
 * codecs come from libsndfile. Loops reuse one file name, so a case must write its bytes before it
 * opens them. Refusals go through expect_refused, which looks for the path and a reason in the
 * exception's text.
 */
#include "recording_reader.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

// One row describes both the file and the expected answer: channel_0 is written and then compared
// exactly. Its values must therefore fit the width without rounding, which is why -0.1 stands in
// the 64-bit float row and the 32-bit one uses fractions such as 0.25.
struct encoding_case {
    const char* name;
    std::uint16_t format_tag;
    std::uint16_t bits;
    std::vector<double> channel_0; // as stored
};

// Frames alternate the two channels, so {0, 1} beside {77, 77} becomes 0, 77, 1, 77. Format tag 3
// is IEEE float; the other rows are integer PCM.
std::string sample_data(const encoding_case& c, const std::vector<double>& channel_1) {
    const auto frames = interleave<double>({c.channel_0, channel_1});
    if (c.format_tag == 3) {
        return float_bytes(frames, c.bits);
    }
    // The conversion loses nothing, since PCM rows hold whole numbers of at most 32 bits and a
    // double is exact up to 2^53.
    return pcm_bytes(std::vector<std::int64_t>(frames.begin(), frames.end()), c.bits);
}

// Every row needs exactly five values, because the test asks for frames 0 to 5 by number. PCM rows
// pair the ends of the range with the values around its middle, where a wrong sign or width shows
// up.
const encoding_case encoding_cases[] = {
    {"8-bit PCM, stored 0..255", 1, 8, {0, 1, 128, 254, 255}},
    {"16-bit PCM", 1, 16, {-32768, -1, 0, 1, 32767}},
    {"24-bit PCM as signed 24-bit values", 1, 24, {-8388608, -1, 0, 1, 8388607}},
    {"32-bit PCM", 1, 32, {-2147483648.0, -1, 0, 1, 2147483647.0}},
    {"32-bit float, never normalised", 3, 32, {-40000.5, -1.5, 0, 0.25, 1e6}},
    {"64-bit float", 3, 64, {-1e300, -0.1, 0, 1e-300, 123456.789}},
};

TEST(recording_reader, reads_channel_0_in_the_stored_scale_for_every_encoding) {
    scratch_dir dir;
    for (const auto& c : encoding_cases) {
        SCOPED_TRACE(c.name);
        // The second channel holds a constant found nowhere in channel_0, so a sample taken from
        // the wrong channel cannot pass as a right one.
        const std::vector<double> channel_1(c.channel_0.size(), c.bits == 8 ? 77.0 : 5.0);
        const auto path = dir / "rec.wav";
        // The header fields are format tag, channels, sample rate and bits per sample.
        write_bytes(path, riff_wav({c.format_tag, 2, 11025, c.bits}, sample_data(c, channel_1)));

        recording source = open_recording(path.string());
        EXPECT_EQ(source.properties.sample_rate, 11025);
        EXPECT_EQ(source.properties.channel_num, 2);
        EXPECT_EQ(source.properties.frame_num, 5);
        EXPECT_EQ(read_channel(source, 0, 0, 5), c.channel_0);
        // Ranges are half open: 3 to 5 gives the last two samples. This read also starts before
        // the point where the previous one ended.
        EXPECT_EQ(read_channel(source, 0, 3, 5),
                  std::vector<double>(c.channel_0.begin() + 3, c.channel_0.end()));
        // An empty range is a valid request and gives no samples rather than an exception.
        EXPECT_TRUE(read_channel(source, 0, 2, 2).empty());
    }
}

TEST(recording_reader, reads_a_single_channel_recording_as_its_only_channel) {
    scratch_dir dir;
    write_bytes(dir / "mono.wav", riff_wav({1, 1, 8000, 16}, pcm_bytes({3, -4, 5}, 16)));
    recording source = open_recording((dir / "mono.wav").string());
    EXPECT_EQ(read_channel(source, 0, 0, 3), (std::vector<double>{3, -4, 5}));
}

// Extensible headers and RF64 are written by libsndfile itself: they are the
// forms other tools produce.
TEST(recording_reader, reads_extensible_and_rf64_containers) {
    scratch_dir dir;
    for (const int container : {SF_FORMAT_WAVEX, SF_FORMAT_RF64}) {
        SCOPED_TRACE(container);
        const auto path = (dir / "rec.wav").string();
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 3;
        info.format = container | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // libsndfile takes ints at full 32-bit scale and keeps the top 24 bits here, so 1 << 8 is
        // stored as 1 and -(2 << 8) as -2. The 9s fill the other two channels and must not appear
        // in the result.
        const int frames[] = {1 << 8, 9 << 8, 9 << 8, -(2 << 8), 9 << 8, 9 << 8};
        // The count is in frames, not ints: 2 frames of 3 channels use all six values.
        ASSERT_EQ(sf_writef_int(file, frames, 2), 2);
        // Closing flushes the samples and completes the header, so it has to come before the file
        // is opened for reading.
        sf_close(file);

        recording source = open_recording(path);
        EXPECT_EQ(source.properties.channel_num, 3);
        EXPECT_EQ(read_channel(source, 0, 0, 2), (std::vector<double>{1, -2}));
    }
}

TEST(recording_reader, keeps_nan_and_infinite_float_samples) {
    scratch_dir dir;
    const double inf = std::numeric_limits<double>::infinity();
    write_bytes(dir / "f.wav",
                riff_wav({3, 1, 8000, 32}, float_bytes({std::nan(""), inf, -inf, 1.0}, 32)));
    recording source = open_recording((dir / "f.wav").string());
    const auto samples = read_channel(source, 0, 0, 4);
    // NaN is unequal to itself, so comparing whole vectors would fail even on a correct read.
    EXPECT_TRUE(std::isnan(samples[0]));
    EXPECT_EQ(samples[1], inf);
    EXPECT_EQ(samples[2], -inf);
}

// Passes only when open_recording throws a std::runtime_error containing both texts. An exception
// of another type escapes and fails the calling test.
void expect_refused(const std::string& path, const std::string& message_part) {
    try {
        open_recording(path);
        ADD_FAILURE() << "accepted " << path;
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(message_part), std::string::npos) << message;
    }
}

TEST(recording_reader, refuses_what_it_cannot_analyse_naming_the_file) {
    scratch_dir dir;
    // These samples are valid, so the rows using them can be refused only for their header fields.
    const auto pcm = pcm_bytes({1, 2, 3, 4}, 16);
    // Rows whose expected text is a lone quote mark pin down little beyond the refusal and the
    // path. The rate 0x80000000 is 2147483648, one more than a signed 32-bit int can hold.
    const struct {
        const char* name;
        std::string bytes;
        const char* message_part;
    } cases[] = {
        {"text.wav", "this is not a recording\n", "not a recording it reads"},
        {"empty.wav", "", "not a recording it reads"},
        {"mulaw.wav", riff_wav({7, 1, 8000, 8}, "abcd"), "unsupported sample encoding: U-Law"},
        {"alaw.wav", riff_wav({6, 1, 8000, 8}, "abcd"), "unsupported sample encoding: A-Law"},
        {"zero_rate.wav", riff_wav({1, 1, 0, 16}, pcm), "'"},
        {"zero_channels.wav", riff_wav({1, 0, 8000, 16}, pcm), "'"},
        {"huge_rate.wav", riff_wav({1, 1, 0x80000000u, 16}, pcm), "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / c.name, c.bytes);
        expect_refused((dir / c.name).string(), c.message_part);
    }

    expect_refused((dir / "missing.wav").string(), "No such file or directory");
    expect_refused(dir.path.string(), "is a directory");
    const auto fifo = (dir / "fifo.wav").string();
    // Without the pipe, the next check would meet a missing path and fail for a misleading reason,
    // so the test stops here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expect_refused(fifo, "not a regular file"); // and does not wait for a writer
}

TEST(recording_reader, trims_a_data_chunk_that_promises_more_than_the_file_holds) {
    scratch_dir dir;
    std::string bytes = riff_wav({1, 1, 8000, 16}, pcm_bytes({1, 2, 3, 4, 5, 6}, 16));
    // Four bytes are two 16-bit mono frames, leaving 4 of the 6.
    bytes.resize(bytes.size() - 4); // the header still promises 6 frames
    write_bytes(dir / "short.wav", bytes);
    recording source = open_recording((dir / "short.wav").string());
    EXPECT_EQ(source.properties.frame_num, 4);
    EXPECT_EQ(read_channel(source, 0, 0, 4), (std::vector<double>{1, 2, 3, 4}));
}

TEST(recording_reader, a_file_that_shrinks_during_the_run_fails_instead_of_reading_garbage) {
    scratch_dir dir;
    const auto path = dir / "rec.wav";
    std::vector<std::int64_t> samples(1000, 100);
    const std::string wav = riff_wav({1, 1, 8000, 16}, pcm_bytes(samples, 16));
    std::string open_sizes = wav; // read by our own reader
    // In this 44-byte header, the RIFF size is at byte 4 and the data size at byte 40. All ones
    // stands for a length the writer did not know.
    open_sizes.replace(4, 4, le32(0xffffffffu));
    open_sizes.replace(40, 4, le32(0xffffffffu));
    for (const std::string& bytes : {wav, open_sizes}) {
        SCOPED_TRACE(bytes == wav ? "sizes as written" : "sizes unknown");
        write_bytes(path, bytes);
        recording source = open_recording(path.string());
        // Keeps the header and 500 two-byte frames, 1044 bytes. It must follow open_recording,
        // which by then has found 1000 frames.
        std::filesystem::resize_file(path, 44 + 2 * 500);
        // Ranges that end before the cut still read in full.
        EXPECT_EQ(read_channel(source, 0, 0, 400).size(), 400u);
        try {
            // The range crosses the cut at frame 500. The message must count from the start of the
            // recording, 500 of 1000, and not 100 of the 600 requested.
            read_channel(source, 0, 400, 1000);
            ADD_FAILURE() << "read past the end";
        } catch (const std::runtime_error& e) {
            // Frames of the recording, never of a block read inside it.
            EXPECT_NE(
                std::string(e.what()).find("ends or fails early: 500 of its 1000 frames read"),
                std::string::npos)
                << e.what();
        }
        EXPECT_THROW(read_channel(source, 0, 0, 1001), std::runtime_error);
    }
}

} // namespace

namespace {

// Returns two values per frame. Channel 0 jumps about between -peak and peak, channel 1 climbs
// from -25 to 24 and repeats. At 16 bits, frame 1 gives 7919 % 2001 = 1916, then 1916 * 32767 /
// 1000 - 32767 = 30014, beside -24.
std::vector<std::int64_t> stereo_samples(int bits, std::size_t frame_num) {
    // The shift and the later product need 64 bits: at 32 bits, 2000 * peak is about 4.3e12.
    const std::int64_t peak = (std::int64_t{1} << (bits - 1)) - 1;
    std::vector<std::int64_t> frames;
    for (std::size_t i = 0; i < frame_num; ++i) {
        frames.push_back(static_cast<std::int64_t>(i * 7919 % 2001) * peak / 1000 - peak);
        frames.push_back(static_cast<std::int64_t>(i % 50) - 25);
    }
    return frames;
}

// One recording in every container: every reader gives the samples WAV gives.
TEST(recording_reader, every_container_gives_the_samples_of_the_same_audio_as_wav) {
    scratch_dir dir;
    const int containers[] = {SF_FORMAT_WAV | SF_ENDIAN_BIG,
                              SF_FORMAT_AIFF,
                              SF_FORMAT_FLAC,
                              SF_FORMAT_W64,
                              SF_FORMAT_CAF,
                              SF_FORMAT_RF64};
    const struct {
        int bits;
        int wav_encoding;
        int other_encoding; // 8-bit WAV and Wave64 are unsigned, AIFF, FLAC and CAF signed
    } depths[] = {{8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_S8},
                  {16, SF_FORMAT_PCM_16, SF_FORMAT_PCM_16},
                  {24, SF_FORMAT_PCM_24, SF_FORMAT_PCM_24},
                  {32, SF_FORMAT_PCM_32, SF_FORMAT_PCM_32}};
    for (const auto& depth : depths) {
        const auto frames = stereo_samples(depth.bits, 300);
        // The reference keeps its own name because it is read again after each container has been
        // written to other.wav.
        write_bytes(dir / "rec.wav", libsndfile_bytes(SF_FORMAT_WAV | depth.wav_encoding, 2, 1000,
                                                      depth.bits, frames));
        recording wav = open_recording((dir / "rec.wav").string());
        // The reference comes from the same reader, so this test proves agreement between
        // containers; the absolute values are pinned by the encoding table.
        const std::vector<double> expected = read_channel(wav, 0, 0, 300);
        for (const int container : containers) {
            if (container == SF_FORMAT_FLAC && depth.bits == 32) {
                continue; // FLAC holds at most 24 bits
            }
            SCOPED_TRACE(::testing::Message()
                         << depth.bits << " bits, container " << std::hex << container);
            // The mask drops the byte-order flag, so big-endian WAV still counts as WAV below.
            const int kind = container & SF_FORMAT_TYPEMASK;
            // Matters only at 8 bits, where both signed and unsigned files must come back on WAV's
            // 0..255 scale.
            const bool like_wav =
                kind == SF_FORMAT_WAV || kind == SF_FORMAT_RF64 || kind == SF_FORMAT_W64;
            const int encoding = like_wav ? depth.wav_encoding : depth.other_encoding;
            // The name says WAV whatever the container: only the bytes count.
            write_bytes(dir / "other.wav",
                        libsndfile_bytes(container | encoding, 2, 1000, depth.bits, frames));
            recording other = open_recording((dir / "other.wav").string());
            EXPECT_EQ(other.properties.frame_num, 300);
            EXPECT_EQ(read_channel(other, 0, 0, 300), expected);
            EXPECT_EQ(read_channel(other, 1, 0, 300), read_channel(wav, 1, 0, 300));
        }
    }
}

TEST(recording_reader, containers_and_encodings_are_read_or_refused_with_the_reason) {
    scratch_dir dir;
    const auto frames = stereo_samples(16, 4000);
    const struct {
        const char* name;
        int format;
        const char* refusal; // "" when read
    } cases[] = {
        {"AIFF-C, 16 bits", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ""},
        {"CAF, 32-bit float", SF_FORMAT_CAF | SF_FORMAT_FLOAT, ""},
        {"Wave64, 64-bit float", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, ""},
        {"FLAC, 16 bits", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ""},
        {"RIFX, 24 bits", SF_FORMAT_WAV | SF_ENDIAN_BIG | SF_FORMAT_PCM_24, ""},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
        {"Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, ""},
        {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ""},
        {"IMA ADPCM in WAV", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "IMA ADPCM, which is lossy"},
        {"Microsoft ADPCM in Wave64", SF_FORMAT_W64 | SF_FORMAT_MS_ADPCM, "ADPCM, which is lossy"},
        {"A-law in CAF", SF_FORMAT_CAF | SF_FORMAT_ALAW, "A-Law, which is lossy"},
        {"Apple Lossless in CAF", SF_FORMAT_CAF | SF_FORMAT_ALAC_16,
         "unsupported sample encoding: 16 bit ALAC"},
        {"Sun AU, a container not read", SF_FORMAT_AU | SF_FORMAT_PCM_16,
         "no WAV, RF64, RIFX, AIFF, FLAC, Wave64, CAF, Ogg (Vorbis or Opus) or MPEG audio (MP3) "
         "header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = (dir / "rec.wav").string();
        write_bytes(path, libsndfile_bytes(c.format, 2, 8000, 16, frames));
        if (std::string(c.refusal).empty()) {
            recording source = open_recording(path);
            // Compressed audio's length is what its decoding gives.
            EXPECT_EQ(source.properties.frame_num, source.properties.is_stream ? -1 : 4000);
            EXPECT_EQ(source.properties.channel_num, 2);
            // Only the count is compared, since Vorbis, Opus and MP3 do not give back the exact
            // samples.
            EXPECT_EQ(read_channel(source, 0, 0, 4000).size(), 4000u);
        } else {
            expect_refused(path, c.refusal);
            // The word in the row's own text selects this second check, so both ADPCM rows and
            // A-law get it, while Apple Lossless and AU do not.
            if (std::string(c.refusal).find("lossy") != std::string::npos) {
                expect_refused(path, "sonoslice - 3 out"); // and says how to picture it anyway
            }
        }
    }
}

} // namespace
