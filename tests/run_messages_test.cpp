// What a run says when it pictures less than asked, or nothing: counts that
// agree with their nouns, and advice that can work where it is given.

#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

TEST(run_messages, empty_bands_are_counted_in_words_and_get_advice_that_can_work) {
    scratch_dir dir;
    // At 8 Hz a 3-second window holds 24 samples: no segment can be longer.
    write_bytes(dir / "slow.wav", tone_wav(8, 6.0, 1.0, false));
    const struct {
        std::vector<std::string> args;
        const char* warning;
    } cases[] = {
        {{"--frequency-scale", "mel", "--segment", "1000000"},
         "106 of 128 mel bands hold no frequency bin and stay empty: the segments already span "
         "the whole 3-second window: a longer step or fewer --bands fixes it"},
        {{"--frequency-scale", "mel", "--bands", "1", "--segment", "2"},
         "1 of 1 mel band holds no frequency bin and stays empty: a longer --segment fixes it"},
        // A log axis from 0 Hz starts at its first bin: its start is named.
        {{"--frequency-scale", "log", "--segment", "8"},
         "124 of 128 log bands hold no frequency bin and stay empty: a --min-frequency well above "
         "the axis's start, 1 Hz, fewer --bands or a longer --segment fixes it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"slow.wav", "3", "out", "--size", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(line_count(result.out), 2u);
        EXPECT_EQ(result.err, "sonoslice: warning: " + std::string(c.warning) + "\n");
    }
}

// Under a library's preset a longer segment would give other values than
// the library's: the advice keeps to what the library also has (fails when
// the preset is not passed to the warning).
TEST(run_messages, empty_bands_under_a_library_preset_get_advice_that_keeps_its_values) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(16000, 3.0, 300.0, false));
    const struct {
        std::vector<std::string> args;
        const char* advice;
    } cases[] = {
        {{"--like", "torchaudio"},
         "keeps the values torchaudio gives with the same n_mels or f_min"},
        // librosa's 2048 samples fill its 128 bands at 16 kHz, not 2000.
        {{"--like", "librosa", "--bands", "2000"},
         "keeps the values librosa gives with the same n_mels or fmin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"rec.wav", "3", "out", "--format", "npy"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.err.find("mel bands hold no frequency bin and stay empty: fewer --bands "
                                  "or a higher --min-frequency fixes it and " +
                                  std::string(c.advice) + " (a longer --segment would not)\n"),
                  std::string::npos)
            << result.err;
    }
}

TEST(run_messages, a_log_axis_that_cannot_start_below_its_top_is_refused_with_a_fix_that_works) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(8000, 3.0, 300.0, false));
    write_bytes(dir / "slow.wav", tone_wav(1, 10.0, 0.1, false));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        // No --max-frequency was given: none is asked for.
        {{"rec.wav", "3", "--segment", "1"},
         "first bin above it, 8000 Hz at the recording's sample rate of 8000 Hz with segments of "
         "1 samples, which is not below its highest frequency, 4000 Hz: use --segment 3 or "
         "longer, or a --min-frequency above 0 Hz"},
        {{"rec.wav", "3", "--max-frequency", "30"},
         "use --segment 267 or longer, a --min-frequency above 0 Hz, or a --max-frequency "
         "above 31.25 Hz"},
        // At 1 Hz no segment of a 2-second window fits below half the rate.
        {{"slow.wav", "2", "--segment", "2", "--bands", "1"},
         "which is not below its highest frequency, 0.5 Hz: use a --min-frequency above 0 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 2, {"out", "--frequency-scale", "log"});
        EXPECT_TRUE(failed_with(run_program(dir, args), 1, c.message));
    }
}

TEST(run_messages, a_batch_warns_of_empty_bands_once_with_the_number_of_recordings) {
    scratch_dir dir;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        write_bytes(dir / name, tone_wav(8, 3.0, 1.0, false));
    }
    write_bytes(dir / "list", "a.wav\nb.wav\nc.wav\n");
    const program_result result = run_program(
        dir, {"--batch", "list", "3", "out", "--size", "8", "--frequency-scale", "mel"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(line_count(result.out), 3u);
    EXPECT_EQ(result.err,
              "sonoslice: warning: 'a.wav' and 2 more recordings: 106 of 128 mel bands hold no "
              "frequency bin and stay empty: the segments already span the whole 3-second "
              "window: a longer step or fewer --bands fixes it\n");
}

TEST(run_messages, a_stream_stopped_by_the_number_of_windows_says_whether_it_goes_on) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 6.0, 300.0, false));
    const struct {
        std::vector<std::string> args;
        std::size_t listed;
        std::string err;
    } cases[] = {
        {{"-n", "2"}, 2, ""},            // -n, given, is not second-guessed
        {{"-n", "2", "-s", "2"}, 2, ""}, // its last whole window
        {{"-n", "3"}, 3, ""},
        {{"-n", "2", "-e", "4"}, 2, ""}, // -e, given, is not second-guessed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"-", "2", "out", "--size", "8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result result = run_program(dir, args, "", "", "cat rec.wav");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(line_count(result.out), c.listed);
        EXPECT_EQ(result.err, c.err);
    }
}

// Windows the default -n leaves are said once, as a note with the count
// that pictures them; windows a given -n or -e leaves are what was asked
// for, and nothing is said (fails when a given -n is second-guessed, when
// the note is a warning, or its count reaches past a given -e).
TEST(run_messages, only_the_default_number_of_windows_is_remarked_on) {
    scratch_dir dir;
    // 203 whole 1-second windows, more than the default 200.
    write_bytes(dir / "a.wav", tone_wav(64, 203.0, 5.0, false));
    write_bytes(dir / "b.wav", tone_wav(64, 203.0, 5.0, false));
    write_bytes(dir / "list", "a.wav\nb.wav\n");
    const std::string left_to_203 = " (-n 200 by default): -n 203 pictures them all\n";
    const struct {
        std::vector<std::string> args;
        std::string input; // piped to standard input
        std::size_t listed;
        std::string err;
    } cases[] = {
        {{"a.wav"}, "", 200, "sonoslice: note: pictured 200 of 203 windows" + left_to_203},
        {{"a.wav", "-n", "2"}, "", 2, ""},
        {{"a.wav", "-n", "200"}, "", 200, ""},
        {{"a.wav", "-e", "150"}, "", 150, ""},
        {{"a.wav", "-e", "202"},
         "",
         200,
         "sonoslice: note: pictured 200 of 202 windows (-n 200 by default): -n 202 pictures them "
         "all\n"},
        {{"-"},
         "cat a.wav",
         200,
         "sonoslice: note: pictured 200 windows, and the recording goes on (-n 200 by default): a "
         "larger -n pictures the rest\n"},
        {{"-", "-n", "3"}, "cat a.wav", 3, ""},
        {{"--batch", "list"},
         "",
         400,
         "sonoslice: note: 2 recordings have whole windows left unpictured" + left_to_203},
        {{"--batch", "list", "-n", "5"}, "", 10, ""},
        // Arrays, in the words of arrays.
        {{"a.wav", "--format", "npy"},
         "",
         200,
         "sonoslice: note: made arrays of 200 of 203 windows (-n 200 by default): -n 203 makes "
         "arrays of them all\n"},
        {{"--batch", "list", "--format", "npy"},
         "",
         400,
         "sonoslice: note: 2 recordings have whole windows left without arrays (-n 200 by "
         "default): -n 203 makes arrays of them all\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + (args[0] == "--batch" ? 2 : 1), {"1", "out"});
        if (std::find(args.begin(), args.end(), "npy") == args.end()) {
            args.insert(args.end(), {"--size", "4"});
        }
        std::filesystem::remove_all(dir / "out");
        const program_result result = run_program(dir, args, "", "", c.input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(line_count(result.out), c.listed);
        EXPECT_EQ(result.err, c.err);
    }
}

// A background reads the window after the last ahead, for its context:
// whether the stream goes on is that window's read, whole or not.
TEST(run_messages, a_stream_read_ahead_for_a_background_says_whether_it_goes_on) {
    scratch_dir dir;
    const struct {
        double seconds;
        std::string err;
    } cases[] = {
        {203.0, "sonoslice: note: pictured 200 windows, and the recording goes on (-n 200 by "
                "default): a larger -n pictures the rest\n"},
        {201.0, "sonoslice: note: pictured 200 windows, and the recording goes on (-n 200 by "
                "default): a larger -n pictures the rest\n"},
        {200.5, ""},
        {200.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        write_bytes(dir / "a.wav", tone_wav(64, c.seconds, 5.0, false));
        std::filesystem::remove_all(dir / "out");
        const program_result result = run_program(
            dir, {"-", "1", "out", "--size", "4", "--background", "median"}, "", "", "cat a.wav");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(line_count(result.out), 200u);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(run_messages, the_page_shows_the_length_and_the_span_pictured_of_a_file) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 6.0, 300.0, false));
    const program_result file =
        run_program(dir, {"rec.wav", "2", "file", "--size", "8", "-n", "2", "--index"});
    EXPECT_EQ(file.status, 0);
    const std::string page = read_bytes(dir / "file/index.html");
    EXPECT_NE(page.find("<th>length</th><td>6.00 s</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<th>pictured</th><td>00:00:00-00:00:04: 2 of the recording&#39;s 3 "
                        "windows</td>"),
              std::string::npos)
        << page;
    // A stream's length is what arrives, not what its header declares.
    const program_result stream = run_program(
        dir, {"-", "2", "stream", "--size", "8", "-n", "2", "--index"}, "", "", "cat rec.wav");
    EXPECT_EQ(stream.status, 0);
    const std::string stream_page = read_bytes(dir / "stream/index.html");
    EXPECT_EQ(stream_page.find("<th>length</th>"), std::string::npos);
    EXPECT_EQ(stream_page.find("<th>pictured</th>"), std::string::npos);
}

TEST(run_messages, an_empty_share_is_not_called_an_empty_list) {
    scratch_dir dir;
    write_bytes(dir / "a.wav", tone_wav(4000, 3.0, 300.0, false));
    write_bytes(dir / "list", "a.wav\n");
    write_bytes(dir / "empty", "\n");
    const struct {
        std::vector<std::string> args;
        const char* page;
        const char* warning;
    } cases[] = {
        {{"--batch", "list", "3", "out", "--index", "--shard", "1/2"},
         "out/index-1-of-2.html",
         "share 1 of 2 holds none of the list's 1 entry"},
        {{"--batch", "empty", "3", "out", "--index"},
         "out/index.html",
         "the list 'empty' names no recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        const program_result result = run_program(dir, c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "sonoslice: warning: " + std::string(c.warning) + "\n");
        const std::string page = read_bytes(dir / c.page);
        const std::string escaped = std::regex_replace(c.warning, std::regex("'"), "&#39;");
        EXPECT_NE(page.find("<p>" + escaped + ".</p>"), std::string::npos) << page;
    }
}

} // namespace
