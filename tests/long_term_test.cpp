// Long-term runs: the option as it enters, start times from chunks and names,
// the deployment's timeline and what a run reports and writes. The values of
// the bins are held to a float64 reference in reference/compare_long_term.py.

#include "command_line.hpp"
#include "long_term_timeline.hpp"
#include "program_runner.hpp"
#include "start_time.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using args = std::vector<std::string>;

// The parser runs alone and no recording is written, so each refusal must come from the arguments.
// The cases cover a value of zero or below, forms that are not plain decimals, unknown statistics,
// percentiles out of range, bins that leave a remainder and options that do not go with long-term
// pictures.
TEST(long_term, the_option_is_refused_where_it_enters_with_its_range) {
    const struct {
        args arguments;
        // Looked for anywhere in the message, so the words around it may change. The case without
        // a number of seconds also holds the default: its message names step_seconds 3, which 2 s
        // bins would fill one and a half times.
        std::string message_part;
    } cases[] = {
        {{"rec.wav", "60", "--long-term", "0"}, "SECONDS must be above 0: '0'"},
        {{"rec.wav", "60", "--long-term", "0.000"}, "SECONDS must be above 0"},
        {{"rec.wav", "60", "--long-term", "-5"}, "SECONDS must be above 0: '-5'"},
        {{"rec.wav", "60", "--long-term", "nan"}, "SECONDS must be a decimal number"},
        {{"rec.wav", "60", "--long-term", "inf:mean"}, "SECONDS must be a decimal number"},
        {{"rec.wav", "60", "--long-term", "1e1"}, "'1e1'"},
        {{"rec.wav", "60", "--long-term", "5.:mean"}, "'5.'"},
        {{"rec.wav", "60", "--long-term", "0.0000000001"}, "at most 9 decimals"},
        {{"rec.wav", "60", "--long-term", "5:average"},
         "STATISTIC must be one of mean, median, min, max or pNN"},
        {{"rec.wav", "60", "--long-term", "5:"}, "STATISTIC must be one of"},
        {{"rec.wav", "60", "--long-term", "5:p100.5"}, "a percentile must be from 0 to 100"},
        {{"rec.wav", "60", "--long-term", "5:p-1"}, "a percentile must be from 0 to 100: 'p-1'"},
        {{"rec.wav", "60", "--long-term", "5:pnan"}, "STATISTIC must be one of"},
        {{"rec.wav", "60", "--long-term", "7"},
         "bins of 7 s do not fill step_seconds 60: the seconds of a picture must hold a whole "
         "number of bins"},
        {{"rec.wav", "--long-term", "2"}, "bins of 2 s do not fill step_seconds 3"},
        {{"rec.wav", "1", "--long-term", "0.3"}, "bins of 0.3 s do not fill step_seconds 1"},
        {{"rec.wav", "60", "--long-term", "5", "--legend"}, "leave out --legend"},
        {{"rec.wav", "60", "--long-term", "5", "-n", "3"}, "leave out -n/--number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        try {
            parse_command_line(c.arguments);
            // Reached only when the parser returns. It records the failure without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// Seconds are kept as a fraction in lowest terms: "0.25" is 25/100 and must come out as 1/4,
// "2.50" is 250/100 and must come out as 5/2. A double could not hold 0.1 exactly, and the error
// would grow with the number of bins.
TEST(long_term, bin_seconds_are_held_exactly_and_statistics_by_name) {
    const struct {
        std::string value;
        std::int64_t numerator, denominator;
        bin_statistic_kind kind;
        // Compared only for the percentile kind; the 50.0 in the other rows is never checked.
        double percentile;
    } cases[] = {
        {"5", 5, 1, bin_statistic_kind::mean, 50.0},
        {"0.25:p2.5", 1, 4, bin_statistic_kind::percentile, 2.5},
        {"2.50:median", 5, 2, bin_statistic_kind::median, 50.0},
        {"0.1:max", 1, 10, bin_statistic_kind::max, 50.0},
        {"3:min", 3, 1, bin_statistic_kind::min, 50.0},
        {"3:p100", 3, 1, bin_statistic_kind::percentile, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The 30 seconds must be a whole number of bins for each value in the table, or the parser
        // would refuse the case: 30 / 0.25 is 120 bins and 30 / 2.5 is 12. A new row has to keep
        // to this.
        const command_line parsed = parse_command_line({"rec.wav", "30", "--long-term", c.value});
        // Stops the test here, because the lines below read through the optional.
        ASSERT_TRUE(parsed.settings.long_term);
        EXPECT_EQ(parsed.settings.long_term->numerator, c.numerator);
        EXPECT_EQ(parsed.settings.long_term->denominator, c.denominator);
        EXPECT_EQ(parsed.settings.long_term->statistic.kind, c.kind);
        if (c.kind == bin_statistic_kind::percentile) {
            EXPECT_EQ(parsed.settings.long_term->statistic.percentile, c.percentile);
        }
    }
    // A shortened option name is accepted as long as it is clear which option it means.
    EXPECT_TRUE(parse_command_line({"rec.wav", "60", "--lo", "5"}).settings.long_term);
}

// Three outcomes are told apart: a time, a group with the right form but an impossible date or
// hour, and no group at all. The digits must stand alone, so a ninth digit before or a seventh
// after means no group. A date in the directory does not count, and 29 February passes in 2024 but
// not in 2023.
TEST(long_term, start_times_are_read_from_names_as_recorders_write_them) {
    const struct {
        std::string path;
        std::string iso;        // "" for none
        std::string impossible; // the group named as impossible
    } cases[] = {
        {"20240612_013000.WAV", "2024-06-12T01:30:00", ""},
        {"dir_20200101_000000/SITE1_20240612T235959.wav", "2024-06-12T23:59:59", ""},
        {"20240229_120000.wav", "2024-02-29T12:00:00", ""},
        {"20230229_120000.wav", "", "20230229_120000"},
        {"20241340_250000.wav", "", "20241340_250000"},
        {"20240612_240000.wav", "", "20240612_240000"},
        {"120240612_013000.wav", "", ""},
        {"20240612_0130001.wav", "", ""},
        {"20240612-013000.wav", "", ""},
        {"recording.wav", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Fresh for each case, so text left by an earlier name cannot satisfy or spoil a later
        // one.
        std::string impossible;
        const std::optional<clock_seconds> found = name_start_time(c.path, impossible);
        EXPECT_EQ(found ? iso_text(*found) : "", c.iso);
        EXPECT_EQ(impossible, c.impossible);
    }
    // One hour before 1970 begins, so splitting a time into date and hour must also work on that
    // side of the year.
    EXPECT_EQ(name_text(*clock_of(1969, 12, 31, 23, 0, 0)), "19691231T230000");
    // The clock time is kept as written: the fraction is dropped and the zone is not applied.
    // Converted to UTC, it would read 23:30 on the day before.
    EXPECT_EQ(iso_text(*guano_timestamp("2024-06-12T01:30:00.25+02:00")), "2024-06-12T01:30:00");
    EXPECT_FALSE(guano_timestamp("2024-06-12 1:30"));
}

// Builds a bext chunk body of zero bytes with the date at byte 320 and the time at byte 330. Each
// replace swaps as many bytes as it writes, so the length stays 602. A date longer than ten
// characters would be partly overwritten by the time; empty arguments leave the fields as zeros.
std::string bext_body(const std::string& date, const std::string& time) {
    std::string body(602, '\0');
    body.replace(320, date.size(), date);
    body.replace(330, time.size(), time);
    return body;
}

// The file name carries a time found in no chunk, 2019-01-02T03:04:05, so the value alone shows
// when the name was used. An unreadable chunk still lets the name supply the time, but it is
// reported as well.
TEST(long_term, chunks_come_before_the_name_and_a_damaged_one_gives_way) {
    scratch_dir dir;
    const std::string fmt = chunk("fmt ", fmt_body({1, 1, 8000, 16}));
    const std::string data = chunk("data", std::string(64, '\0'));
    const struct {
        std::string chunks;
        std::string iso, source;
        // Separates a chunk that is broken from one that is merely blank: a bext with empty date
        // and time falls back to the name without being called damaged, while a cut-off one is.
        bool damaged;
    } cases[] = {
        {chunk("bext", bext_body("2024-06-12", "01:30:00")) + fmt + data, "2024-06-12T01:30:00",
         "bext", false},
        {fmt + chunk("guan", "GUANO|Version: 1.0\nTimestamp: 2021-03-04T05:06:07-05:00\n") + data,
         "2021-03-04T05:06:07", "GUANO", false},
        {chunk("bext", bext_body("2024-13-45", "01:30:00")) + fmt + data, "2019-01-02T03:04:05",
         "file name", true},
        {chunk("bext", bext_body("", "")) + fmt + data, "2019-01-02T03:04:05", "file name", false},
        {fmt + chunk("guan", "Timestamp: yesterday\n") + data, "2019-01-02T03:04:05", "file name",
         true},
        {chunk("bext", "short") + fmt + data, "2019-01-02T03:04:05", "file name", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The same path serves every case, so the fallback time stays the same while the chunks
        // change.
        const auto path = dir / "REC_20190102_030405.wav";
        write_bytes(path, riff_of(c.chunks));
        const start_time found = recording_start_time(path.string());
        ASSERT_TRUE(found.time);
        EXPECT_EQ(iso_text(*found.time), c.iso);
        EXPECT_EQ(found.source, c.source);
        // Only whether there is a text is held, not its wording.
        EXPECT_EQ(!found.damaged.empty(), c.damaged) << found.damaged;
    }
}

// Makes a list entry without any file. The default of 100 frames a second keeps frame numbers easy
// to read: 600 seconds are 60000 frames.
listed_recording listed(const std::string& name, std::int64_t seconds,
                        std::optional<clock_seconds> start, int rate = 100) {
    listed_recording entry;
    entry.name = name;
    entry.frame_num = seconds * rate;
    entry.sample_rate = rate;
    entry.channel_num = 1;
    entry.start.time = start;
    return entry;
}

// Entries come in out of order, and the timeline must sort them. "first" runs from 00:50:00 to
// exactly 01:00:00, so it fills picture 0 and does not touch picture 1. "overlapping" starts at
// second 3500, before "first" ends at 3600, and is left off.
TEST(long_term, a_deployment_is_placed_on_round_clock_times_and_its_misfits_left_off) {
    const clock_seconds day = *clock_of(2024, 6, 12, 0, 0, 0);
    long_term_setting bins;
    bins.numerator = 5;
    std::vector<left_off> left;
    const long_term_timeline timeline =
        place_recordings({listed("late", 600, day + 90000), listed("first", 600, day + 3000),
                          listed("overlapping", 60, day + 3500), listed("untimed", 60, {}),
                          listed("other rate", 60, day + 9000, 200), listed("empty", 0, day)},
                         bins, 3600, left);
    ASSERT_TRUE(timeline.origin);
    // The origin is the start of the hour that holds the earliest placed recording, not that
    // recording's own start at 00:50:00.
    EXPECT_EQ(iso_text(*timeline.origin), "2024-06-12T00:00:00");
    ASSERT_EQ(timeline.recordings.size(), 2u);
    EXPECT_EQ(timeline.recordings[0].name, "first");
    // Frames are counted from the origin through the silence between recordings, not from the end
    // of the previous one.
    EXPECT_EQ(timeline.recordings[1].first_frame, 90000 * 100);
    // The day's first hour, and the next day's second: none between.
    EXPECT_EQ(timeline.pictures, (std::vector<std::int64_t>{0, 25}));
    // Picture 25 starts 25 * 3600 = 90000 seconds after midnight, which is 01:00 on the next day.
    EXPECT_EQ(picture_name(timeline, 25, ".png"), "from_20240613T010000_to_20240613T020000.png");
    std::vector<std::string> names;
    for (const left_off& entry : left) {
        names.push_back(entry.name);
    }
    // Holds the order as well as the names. It is not the order of the list, where "overlapping"
    // comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"other rate", "empty", "untimed", "overlapping"}));

    // A span that does not divide a day starts at a multiple of it since midnight.
    const long_term_timeline odd =
        place_recordings({listed("a", 10, day + 7 * 60 + 3)}, bins, 420, left);
    // The start is second 423 of the day; 423 / 420 rounds down to 1, so the picture covers
    // seconds 420 to 840, or 00:07:00 to 00:14:00.
    EXPECT_EQ(picture_name(odd, 0, ".npy"), "from_20240612T000700_to_20240612T001400.npy");
}

// Bins of a third of a second have no exact decimal or binary form, so only arithmetic on the
// fraction keeps their edges in place. The recordings last 7 + 5 = 12 seconds, which end exactly
// with the third picture of 4 seconds, so no fourth may appear.
TEST(long_term, untimed_recordings_lie_end_to_end_and_bins_of_decimals_do_not_drift) {
    long_term_setting bins;
    bins.numerator = 1;
    bins.denominator = 3 * 1; // not a power of 10, to test the arithmetic alone
    std::vector<left_off> left;
    const long_term_timeline timeline =
        place_recordings({listed("a", 7, {}, 44100), listed("b", 5, {}, 44100)}, bins, 4, left);
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(timeline.origin);
    EXPECT_EQ(timeline.recordings[1].first_frame, 7 * 44100);
    EXPECT_EQ(timeline.pictures, (std::vector<std::int64_t>{0, 1, 2}));
    // Without an origin the name holds seconds from the start, padded to four digits: picture 2
    // begins at 2 * 4 = 8.
    EXPECT_EQ(picture_name(timeline, 2, ".png"), "from_0008_to_0012.png");
    // Bin 3 begins at 1 s exactly, bin 1 at floor(44100 / 3).
    EXPECT_EQ(bin_first_frame(timeline, 3), 44100);
    EXPECT_EQ(bin_first_frame(timeline, 1), 14700);
    // The frames lie on both sides of bin edges: 14699 is the last of bin 0 and 14700 the first of
    // bin 1. For each, the two functions must agree that the bin starts at or before the frame and
    // the next bin starts after it. The last frame, 529199, falls in bin 35.
    for (std::int64_t frame : {0, 14699, 14700, 44099, 44100, 12 * 44100 - 1}) {
        const std::int64_t bin = bin_of_frame(timeline, frame);
        EXPECT_LE(bin_first_frame(timeline, bin), frame);
        EXPECT_GT(bin_first_frame(timeline, bin + 1), frame);
    }
}

// Returns the name it was given, so a list can be built in the same expression that writes its
// recordings.
std::string tone_named(const scratch_dir& dir, const std::string& name, double seconds,
                       std::uint32_t rate = 4000) {
    write_bytes(dir / name, tone_wav(rate, seconds, 440.0, true));
    return name;
}

TEST(long_term, a_deployment_reports_each_misfit_by_name_and_pictures_the_rest) {
    scratch_dir dir;
    // Two recordings fit, at 00:00:10 for 30 seconds and at 00:01:30 for 20. The others overlap,
    // have another rate, have no usable time or do not exist.
    const std::string list = tone_named(dir, "A_20240612_000010.wav", 30) + "\n" +
                             tone_named(dir, "A_20240612_000020.wav", 5) + "\n" +
                             tone_named(dir, "A_20240612_000200.wav", 5, 8000) + "\n" +
                             tone_named(dir, "untimed.wav", 5) + "\n" +
                             tone_named(dir, "A_20241340_250000.wav", 5) + "\n" + "missing.wav\n" +
                             tone_named(dir, "A_20240612_000130.wav", 20) + "\n";
    write_bytes(dir / "list", list);
    const program_result result =
        run_program(dir, {"--batch", "list", "60", "out", "--long-term", "2", "--size", "16"});
    // The status tells that something was left out, even though the pictures of the rest were
    // made.
    EXPECT_EQ(result.status, 1) << result.err;
    // The whole output is compared. The 8000 Hz recording starts at 00:02:00 and would have opened
    // a third picture had it been placed.
    EXPECT_EQ(result.out, "out/from_20240612T000000_to_20240612T000100.png\n"
                          "out/from_20240612T000100_to_20240612T000200.png\n");
    // Each part is searched for separately, so the order of the messages is free. The impossible
    // date must give both a warning with the reason and a line that the recording was left off.
    for (const char* part :
         {"'A_20240612_000020.wav': left off the deployment: it begins at 2024-06-12T00:00:20, "
          "before 'A_20240612_000010.wav'",
          "'A_20240612_000200.wav': left off the deployment: it has 8000 Hz",
          "'untimed.wav': left off the deployment: it has no start time",
          "warning: 'A_20241340_250000.wav': the date and time in its name '20241340_250000' are "
          "impossible: it has no start time",
          "'A_20241340_250000.wav': left off", "missing.wav"}) {
        EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << result.err;
    }
}

// A long-term run's list is one of its inputs, as a batch's is: no
// picture, metadata or page replaces it, whatever it is called.
TEST(long_term, no_output_replaces_the_list) {
    const struct {
        const char* output;
        // A picture is made without any option, so its case only repeats the size already passed.
        const char* option;
        const char* kind;
    } cases[] = {
        {"index.html", "--index", "page"},
        {"metadata.json", "--metadata", "metadata"},
        {"from_20240612T000000_to_20240612T000010.png", "--size=8", "picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        scratch_dir dir;
        const std::string list = tone_named(dir, "20240612_000000.wav", 5) + "\n";
        // The list itself lies in the output directory, so that directory has to exist before the
        // run.
        std::filesystem::create_directories(dir / "out");
        // One path serves as the input list and as the expected output. In the picture case the
        // recording starts at midnight and pictures last 10 seconds, so the list has the very name
        // of the first picture.
        const std::string listed = std::string("out/") + c.output;
        write_bytes(dir / listed, list);
        const program_result result = run_program(
            dir, {"--batch", listed, "10", "out", "--long-term", "1", "--size", "8", c.option});
        EXPECT_TRUE(failed_with(result, 1,
                                std::string("cannot write ") + c.kind + " '" + listed +
                                    "': it would replace the list '" + listed + "'"))
            << result.err;
        // The error alone would not show that the list survived, so its bytes are compared too.
        EXPECT_EQ(read_bytes(dir / listed), list);
    }
}

// Shares are dealt over the pictures that hold audio, not over their places on the timeline. Those
// places are 0, 1, 2, 6, 7 and 8, and the first share takes 0, 2 and 7; dealing by even place
// would have given it 0, 2, 6 and 8.
TEST(long_term, shares_take_whole_pictures_and_kept_ones_are_listed_not_made) {
    scratch_dir dir;
    write_bytes(dir / "list", tone_named(dir, "20240612_000000.wav", 25) + "\n" +
                                  tone_named(dir, "20240612_000100.wav", 25) + "\n");
    std::string all;
    for (const char* share : {"0/2", "1/2"}) {
        const program_result result =
            run_program(dir, {"--batch", "list", "10", "out", "--long-term", "1", "--format", "npy",
                              "--shard", share});
        EXPECT_EQ(result.status, 0) << result.err;
        all += result.out;
    }
    // Six pictures hold audio, of 00:00:00 to 00:00:30 and 00:01:00 to
    // 00:01:30: the first share takes the first, third and fifth.
    EXPECT_EQ(all, "out/from_20240612T000000_to_20240612T000010.npy\n"
                   "out/from_20240612T000020_to_20240612T000030.npy\n"
                   "out/from_20240612T000110_to_20240612T000120.npy\n"
                   "out/from_20240612T000010_to_20240612T000020.npy\n"
                   "out/from_20240612T000100_to_20240612T000110.npy\n"
                   "out/from_20240612T000120_to_20240612T000130.npy\n");
    // These bytes are not an array, so if the run made the picture again the change would show.
    write_bytes(dir / "out/from_20240612T000010_to_20240612T000020.npy", "kept");
    const program_result kept = run_program(dir, {"--batch", "list", "10", "out", "--long-term",
                                                  "1", "--format", "npy", "-k", "--shard", "1/2"});
    // A kept picture is still printed, so the output lists the whole share whether or not a
    // picture was made.
    EXPECT_EQ(kept.out, "out/from_20240612T000010_to_20240612T000020.npy\n"
                        "out/from_20240612T000100_to_20240612T000110.npy\n"
                        "out/from_20240612T000120_to_20240612T000130.npy\n");
    EXPECT_EQ(read_bytes(dir / "out/from_20240612T000010_to_20240612T000020.npy"), "kept");
}

// The recordings fill seconds 0 to 6, so the second picture, 4 to 8, is made although it is only
// half full.
TEST(long_term, untimed_deployments_warn_once_and_short_bins_are_refused) {
    scratch_dir dir;
    write_bytes(dir / "list",
                tone_named(dir, "a.wav", 3) + "\n" + tone_named(dir, "b.wav", 3) + "\n");
    const program_result untimed =
        run_program(dir, {"--batch", "list", "4", "out", "--long-term", "1", "--size", "8"});
    EXPECT_EQ(untimed.status, 0) << untimed.err;
    EXPECT_EQ(untimed.out, "out/from_0000_to_0004.png\nout/from_0004_to_0008.png\n");
    // One warning stands for the whole deployment, not one for each of the two recordings.
    EXPECT_EQ(line_count(untimed.err), 1u) << untimed.err;
    EXPECT_NE(untimed.err.find("they lie end to end from second 0"), std::string::npos);

    const program_result piped =
        run_program(dir, {"-", "4", "out3", "--long-term", "1"}, "", "", "cat a.wav");
    EXPECT_TRUE(failed_with(piped, 1, "standard input does not allow: save it to a file"));

    // Twenty bins of 0.05 s fill one second, so the setting passes the parser. Only with the
    // recording's rate known does it fail: 0.05 * 4000 is 200 frames, fewer than the 256 of a
    // segment.
    const program_result short_bins =
        run_program(dir, {"a.wav", "1", "out2", "--long-term", "0.05"});
    EXPECT_TRUE(failed_with(short_bins, 1,
                            "--long-term 0.05: a bin of 200 frames at 4000 Hz is shorter than one "
                            "segment of 256 samples"));
}

// Arrays are linked, not shown; each recording's stretch of a picture has
// a player from its own second; every share writes the same page.
TEST(long_term, the_page_of_arrays_links_each_and_plays_each_recordings_stretch) {
    // Recording a covers seconds 0 to 3 and b 3 to 6. The first picture, 0 to 4, holds all of a
    // and the first second of b; the second holds b from its own second 1 to 3 and then no audio
    // from 6 to 8.
    scratch_dir dir;
    write_bytes(dir / "list",
                tone_named(dir, "a.wav", 3) + "\n" + tone_named(dir, "b.wav", 3) + "\n");
    std::string pages[2];
    for (int share = 0; share < 2; ++share) {
        const program_result result =
            run_program(dir, {"--batch", "list", "4", "out", "--long-term", "1", "--format", "npy",
                              "--index", "--shard", std::to_string(share) + "/2"});
        EXPECT_EQ(result.status, 0) << result.err;
        // Read before the next share runs, since that run writes to the same path.
        pages[share] = read_bytes(dir / "out/index.html");
    }
    // Each share makes just one of the two arrays, so equal pages mean that the page is built from
    // the whole timeline and not from what the run made.
    EXPECT_EQ(pages[0], pages[1]);
    const std::string& page = pages[0];
    for (const char* part :
         {"<a href=\"from_0000_to_0004.npy\">", "<a href=\"from_0004_to_0008.npy\">",
          "00:00:04-00:00:08", "src=\"../a.wav#t=0,3\"", "src=\"../b.wav#t=0,1\"",
          "src=\"../b.wav#t=1,3\"", "no audio <span class=\"span\">00:00:06-00:00:08</span>"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find("<img"), std::string::npos);
}

} // namespace
