// Damaged, cut and joined compressed recordings as their encoders write
// them: every window pictured holds the audio of its own time, whatever
// was lost before it; each loss is said, and the outcome is the same from a
// file or a pipe, at one job or two.

#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Encodes a ten-second WAV with command-line encoders, then damages, cuts or joins the results and
// runs the program over them. ogg_pages and mpeg_frames find where a page or frame starts, flipped
// spoils bytes there, and picture runs the program and gathers its status, messages and arrays.
// Each window is checked through strongest_row against row_of_second, which SetUp fills from the
// undamaged WAV before a test body runs. Runs share one scratch directory and its out folder, so a
// run's arrays are read into memory before the next run clears them.
constexpr int rate = 48000;
constexpr int seconds = 10;

// Returns void because ASSERT_EQ can only be used in such a function. Commands joined with && give
// status 0 only if each of them succeeded, so one check covers a whole chain.
void shell(const scratch_dir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.path.string() + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

// Where the Ogg pages of `bytes` begin, walked by their headers' sizes.
std::vector<std::size_t> ogg_pages(const std::string& bytes) {
    std::vector<std::size_t> pages;
    // A page header has 27 fixed bytes, so a shorter rest ends the walk, as does a position that
    // does not start with the capture pattern.
    for (std::size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
        pages.push_back(at);
        const auto segment_num = static_cast<unsigned char>(bytes[at + 26]);
        // The size is the fixed header, one table byte per segment and the segments' own lengths:
        // two segments of 255 and 10 bytes make 27 + 2 + 265 = 294.
        std::size_t size = 27 + segment_num;
        for (std::size_t i = 0; i < segment_num && at + 27 + i < bytes.size(); ++i) {
            size += static_cast<unsigned char>(bytes[at + 27 + i]);
        }
        at += size;
    }
    return pages;
}

// Where the MPEG-1 Layer II or III frames of `bytes` begin, walked by their
// headers' sizes.
std::vector<std::size_t> mpeg_frames(const std::string& bytes) {
    // Both tables are indexed by the header's four-bit bitrate index. They have 15 entries, so
    // index 15 must be refused before the lookup; index 0 names no bitrate to compute a size from.
    static const int layer_3_kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                       112, 128, 160, 192, 224, 256, 320};
    static const int layer_2_kbps[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                       128, 160, 192, 224, 256, 320, 384};
    static const int rates[] = {44100, 48000, 32000};
    std::vector<std::size_t> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const int bitrate_index = head[2] >> 4;
        const int rate_index = (head[2] >> 2) & 3;
        // The mask 0xf8 covers the rest of the sync bits and the two version bits, which are both
        // set for MPEG-1. Rate index 3 is reserved and would read past the three rates. The first
        // bytes that do not fit end the walk, so a file that opens with a tag gives no frames.
        if (head[0] != 0xff || (head[1] & 0xf8) != 0xf8 || bitrate_index == 0 ||
            bitrate_index == 15 || rate_index == 3) {
            break;
        }
        // The two layer bits count backwards: 2 is Layer II and 1 is Layer III.
        const int kbps =
            ((head[1] >> 1) & 3) == 2 ? layer_2_kbps[bitrate_index] : layer_3_kbps[bitrate_index];
        frames.push_back(at);
        // A frame holds 1152 samples, hence the 144 bytes per bit of rate ratio: 128 kbps at 48000
        // Hz gives 384 bytes. At 44100 Hz the division rounds down to 417, and the padding bit
        // adds one byte where it is set.
        at +=
            static_cast<std::size_t>(144 * kbps * 1000 / rates[rate_index] + ((head[2] >> 1) & 1));
    }
    return frames;
}

// `bytes` with `count` bytes from `at` on inverted.
std::string flipped(std::string bytes, std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
        bytes[i] = static_cast<char>(~bytes[i]);
    }
    return bytes;
}

// The frequency row of an array's strongest level, summed over its columns.
std::size_t strongest_row(const std::string& npy) {
    // Bytes 8 and 9 of a version 1 .npy file hold the header's length, low byte first, and the
    // header starts at byte 10. A length of 118 puts the data at byte 128.
    const std::size_t header_size =
        static_cast<unsigned char>(npy[8]) + 256u * static_cast<unsigned char>(npy[9]);
    const std::size_t shape = npy.find("'shape': (");
    // The searched text is 10 characters long, and stoul stops at the comma after the row count.
    const std::size_t row_num = std::stoul(npy.substr(shape + 10));
    const std::size_t data = 10 + header_size;
    // The column count follows from the bytes left, at 4 per float32 value, so the second number
    // of the shape need not be parsed.
    const std::size_t column_num = (npy.size() - data) / 4 / row_num;
    std::vector<double> sums(row_num);
    for (std::size_t i = 0; i < row_num * column_num; ++i) {
        float value = 0.0F;
        std::memcpy(&value, npy.data() + data + 4 * i, 4);
        // Values lie row after row, so the quotient is the row: with 4 columns, value 9 belongs to
        // row 2.
        sums[i / column_num] += value;
    }
    return static_cast<std::size_t>(std::max_element(sums.begin(), sums.end()) - sums.begin());
}

struct pictured {
    int status = -1;
    std::string err; // the recording's name as "NAME"
    std::map<std::string, std::string> arrays;
};

// Runs the program with windows of one second and gathers what it left. A run that made no out
// folder gives an empty map instead of an error.
pictured picture(const scratch_dir& dir, const std::string& file, bool piped, int jobs,
                 const std::vector<std::string>& options = {}) {
    // Arrays left by an earlier run would otherwise be counted as this run's.
    std::filesystem::remove_all(dir / "out");
    std::vector<std::string> arguments = {"--format", "npy", piped ? "-" : file,  "1",
                                          "out",      "-j",  std::to_string(jobs)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const program_result result = run_program(dir, arguments, "", "", piped ? "cat " + file : "");
    pictured run{result.status, result.err, {}};
    // A piped recording goes by '-' and a file by its own name; giving both the same name lets
    // messages of the two kinds of run be compared as they are.
    for (const std::string& name : {std::string("'-'"), "'" + file + "'"}) {
        for (std::size_t at; (at = run.err.find(name)) != std::string::npos;) {
            run.err.replace(at, name.size(), "NAME");
        }
    }
    if (std::filesystem::exists(dir / "out")) {
        for (const auto& name : directory_names(dir / "out")) {
            run.arrays[name] = read_bytes(dir / "out" / name);
        }
    }
    return run;
}

struct damaged_streams : ::testing::Test {
    // Runs anew for each test, as each gets its own fixture and scratch directory. The files
    // differ in what a joint or a loss meets: -t leaves out the LAME tag, titled.mp3 opens with an
    // ID3v2 tag, and the slower files have another sample rate.
    void SetUp() override {
        write_bytes(dir / "ladder.wav", ladder_wav(rate, seconds));
        shell(dir, "oggenc -Q ladder.wav -o ladder.ogg && opusenc --quiet ladder.wav ladder.opus"
                   " && lame --quiet -t -b 128 ladder.wav plain.mp3 && lame --quiet ladder.wav"
                   " tagged.mp3 && lame --quiet --add-id3v2 --tt title -b 128 ladder.wav"
                   " titled.mp3 && twolame --quiet ladder.wav ladder.mp2"
                   " && oggenc -Q --resample 24000 ladder.wav -o slower.ogg"
                   " && lame --quiet -t --resample 44.1 ladder.wav slower.mp3");
        const pictured reference = picture(dir, "ladder.wav", false, 1);
        // The map is sorted by name and the names hold zero-padded seconds, so the position in
        // row_of_second is the second itself.
        for (const auto& [name, npy] : reference.arrays) {
            row_of_second.push_back(strongest_row(npy));
        }
        ASSERT_EQ(row_of_second.size(), static_cast<std::size_t>(seconds));
        // The rows must differ from second to second, or a window holding another second's audio
        // would pass for the right one.
        ASSERT_EQ(std::set<std::size_t>(row_of_second.begin(), row_of_second.end()).size(),
                  row_of_second.size());
    }
    std::string bytes(const std::string& name) { return read_bytes(dir / name); }

    scratch_dir dir;
    std::vector<std::size_t> row_of_second; // of the ladder's windows, from its WAV file
};

struct stream_case {
    const char* name;
    std::string bytes;
    // The cases expect 1 after damage or a change of format, and 0 for a file cut short or joined
    // with its like.
    int status;
    const char* message;   // part of the one line on standard error; "" for none
    // Damage may cost up to five of the ten windows but must cost at least one; joined streams of
    // the same format must lose none at the joint, hence 20 and 20.
    int least, most;       // windows pictured
    bool last_is_pictured; // the last whole second's window, after any damage
};

TEST_F(damaged_streams, every_window_pictured_holds_its_own_time_and_each_loss_is_said) {
    const std::string ogg = bytes("ladder.ogg");
    const std::string opus = bytes("ladder.opus");
    const std::string plain = bytes("plain.mp3");
    const std::string tagged = bytes("tagged.mp3");
    const std::string mp2 = bytes("ladder.mp2");
    const auto middle_page = [](const std::string& file) {
        const std::vector<std::size_t> pages = ogg_pages(file);
        // Byte 40 lies past the fixed header, so the page is still found, but its checksum covers
        // the whole page and no longer matches.
        return flipped(file, pages.at(pages.size() / 2) + 40, 1);
    };
    const auto middle_frames = [](const std::string& file) {
        const std::vector<std::size_t> frames = mpeg_frames(file);
        // Inversion starts at the frame's first byte, so its sync is lost too. A third of the way
        // in leaves intact audio on both sides, which shows whether later windows keep their time.
        return flipped(file, frames.at(frames.size() / 3), 300);
    };
    const stream_case cases[] = {
        {"an Ogg Vorbis page damaged", middle_page(ogg), 1, "damaged at 00:00:0", 5, 9, true},
        {"an Opus page damaged", middle_page(opus), 1, "damaged at 00:00:0", 5, 9, true},
        {"an Ogg Vorbis file cut short", ogg.substr(0, ogg.size() - 1000), 0,
         "without the last page of its Ogg stream: it is cut short", 7, 9, false},
        {"chained Ogg Vorbis streams", ogg + ogg, 0, "", 20, 20, true},
        {"chained Opus streams", opus + opus, 0, "", 20, 20, true},
        {"a chained Ogg stream of another rate", ogg + bytes("slower.ogg"), 1,
         "at 00:00:10.00 a joined stream of another format begins (24000 Hz, 1 channel after "
         "48000 Hz, 1 channel)",
         10, 10, true},
        {"MP3 frames without a LAME tag damaged", middle_frames(plain), 1, "damaged at 00:00:0", 5,
         9, true},
        {"MPEG Layer II frames damaged", middle_frames(mp2), 1, "damaged at 00:00:0", 5, 9, true},
        {"joined MP3 files", plain + plain, 0, "", 20, 20, true},
        {"joined MP3 files with LAME tags", tagged + tagged, 0, "", 20, 20, true},
        {"joined MP3 files with ID3 tags", bytes("titled.mp3") + bytes("titled.mp3"), 0, "", 20, 20,
         true},
        {"a joined MP3 file of another rate", plain + bytes("slower.mp3"), 1,
         "a joined stream of another format begins (44100 Hz, 1 channel after 48000 Hz, 1 "
         "channel)",
         10, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no extension, so it gives the program no hint of the format.
        write_bytes(dir / "rec", c.bytes);
        const pictured first = picture(dir, "rec", false, 1);
        EXPECT_EQ(first.status, c.status) << first.err;
        if (std::string(c.message).empty()) {
            EXPECT_EQ(first.err, "");
        } else {
            EXPECT_EQ(line_count(first.err), 1u) << first.err;
            EXPECT_NE(first.err.find(c.message), std::string::npos) << first.err;
        }
        EXPECT_GE(first.arrays.size(), static_cast<std::size_t>(c.least));
        EXPECT_LE(first.arrays.size(), static_cast<std::size_t>(c.most));
        // A window is named by its place in the whole recording, so two joined streams end at
        // second 20.
        const std::string last = c.most == 20 ? "from_0019_to_0020.npy" : "from_0009_to_0010.npy";
        EXPECT_EQ(first.arrays.count(last), c.last_is_pictured ? 1u : 0u);
        for (const auto& [name, npy] : first.arrays) {
            // Characters 5 to 8 are the starting second. The remainder maps a second stream onto
            // the first: from_0019 gives 19 % 10 = 9.
            const int second = std::stoi(name.substr(5, 4)) % seconds;
            EXPECT_EQ(strongest_row(npy), row_of_second[static_cast<std::size_t>(second)]) << name;
        }
        for (const bool piped : {false, true}) {
            for (const int jobs : {1, 2}) {
                // This combination is the run already held in first, so three runs are left to
                // compare with it.
                if (!piped && jobs == 1) {
                    continue;
                }
                SCOPED_TRACE((piped ? "piped, -j " : "from the file, -j ") + std::to_string(jobs));
                const pictured again = picture(dir, "rec", piped, jobs);
                EXPECT_EQ(again.status, first.status);
                EXPECT_EQ(again.err, first.err);
                // Compared inside EXPECT_TRUE so that a mismatch does not print whole arrays.
                EXPECT_TRUE(again.arrays == first.arrays);
            }
        }
    }
}

// A background's context reads the window after each one ahead: damage,
// a failure or the end met there is told, and spoils, only that window,
// when its turn comes, as without a background; the windows before it are
// pictured from what the stream held.
TEST_F(damaged_streams, reading_ahead_for_a_background_pictures_and_tells_as_without) {
    const std::string ogg = bytes("ladder.ogg");
    const std::vector<std::size_t> pages = ogg_pages(ogg);
    const std::vector<std::size_t> frames = mpeg_frames(bytes("plain.mp3"));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"an Ogg Vorbis page damaged", flipped(ogg, pages.at(pages.size() / 2) + 40, 1)},
        {"MP3 frames damaged", flipped(bytes("plain.mp3"), frames.at(frames.size() / 3), 300)},
        {"an Ogg Vorbis file cut short", ogg.substr(0, ogg.size() - 1000)},
        {"a chained Ogg stream of another rate", ogg + bytes("slower.ogg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "rec", c.bytes);
        const pictured plain = picture(dir, "rec", true, 1);
        // Removing a background changes the levels, so against the plain run only the status,
        // messages and window names are compared, not the arrays' contents.
        const pictured removed = picture(dir, "rec", true, 2, {"--background", "median"});
        EXPECT_EQ(removed.status, plain.status);
        EXPECT_EQ(removed.err, plain.err);
        std::vector<std::string> plain_names;
        std::vector<std::string> removed_names;
        for (const auto& [name, npy] : plain.arrays) {
            plain_names.push_back(name);
        }
        for (const auto& [name, npy] : removed.arrays) {
            removed_names.push_back(name);
        }
        EXPECT_EQ(removed_names, plain_names);
        // The contents are checked here instead: the same removal from a seekable file must give
        // the same bytes as from the pipe.
        const pictured from_file = picture(dir, "rec", false, 2, {"--background", "median"});
        EXPECT_TRUE(from_file.arrays == removed.arrays);
    }
}

} // namespace
