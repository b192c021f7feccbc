// What a run says when it pictures less than asked, or nothing: counts that
// agree with their nouns, and advice that can work where it is given.

#include "program_runner.hpp"

#include <gtest/gtest.h>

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
