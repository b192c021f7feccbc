// The program as users run it: exit statuses and exactly what reaches each
// stream.

#include "command_line.hpp"
#include "program_runner.hpp"
#include "window_plan.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cmath>

namespace {

// Help wins over all the other arguments: over a request that would otherwise make images, and
// over an unknown option standing before it.
TEST(program, help_prints_on_standard_output_and_does_nothing_else) {
    scratch_dir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"rec.wav", "3", "out", "--help"}, {"--bogus", "-h"}}) {
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind("usage: sonoslice [-h] [--version]", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("create spectrogram images from a WAV file"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
    // run_program has already deleted its capture files, so an empty listing means that the
    // program itself made nothing, not even the directory "out".
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
}

// No rec.wav exists here. The status is still 2 and not the 1 of a missing recording, so the
// arguments are judged before the recording is opened.
TEST(program, usage_errors_print_the_usage_line_then_one_diagnostic_and_end_with_2) {
    scratch_dir dir;
    // Each reason is only a part of the diagnostic, enough to show which argument was refused and
    // why. The number of twenty nines is above what 64 bits can hold, so it tests the overflow and
    // not a lower limit.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "required: wav_filename"},
        {{"rec.wav", "out"}, "step_seconds: not a whole number: 'out'"},
        {{"rec.wav", "--s", "1"}, "ambiguous option: --s"},
        {{"rec.wav", "-n"}, "-n/--number: expected one argument"},
        {{"a", "1", "b", "c"}, "unrecognized argument: c"},
        {{"rec.wav", "-j", "0"}, "-j/--jobs: must be at least 1: '0'"},
        {{"rec.wav", "-e", "99999999999999999999"}, "-e/--end: whole number out of range"},
        {{"rec.wav", "--colormap", "hot"},
         "--colormap: unknown colour map 'hot' (known: jet, gray, grey, viridis"},
        {{"rec.wav", "--levels", "0:-60"}, "--levels: LOW must be below HIGH, got '0:-60'"},
        {{"rec.wav", "--levels", "top:0"}, "--levels: RANGE must be above 0 and at most 2000 dB"},
        {{"rec.wav", "--levels=-60"}, "--levels: expected LOW:HIGH or top:RANGE in decibels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result result = run_program(dir, c.args);
        EXPECT_EQ(result.out, "");
        // failed_with asks only for "usage: " at the start; this also pins the program's name and
        // its first option.
        EXPECT_EQ(result.err.rfind("usage: sonoslice [-h]", 0), 0u) << result.err;
        EXPECT_TRUE(failed_with(result, 2, c.reason));
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
}

// Both streams are compared whole here, unlike in the tests that look for a part, so a hint that
// is added, missing or printed twice fails.
TEST(program, hints_lead_from_a_slip_to_what_was_meant) {
    scratch_dir dir;
    for (const char* name : {"rec.wav", "b.wav", "c.wav"}) {
        // Each recording lasts 4 seconds, so the runs below with a step of 2 list two windows: 0
        // to 2 and 2 to 4.
        write_bytes(dir / name, tone_wav(4000, 4.0, 300.0, false));
    }
    // The directory must exist: the case that passes "out" as the step shows that only a regular
    // file there brings the hint about several recordings.
    std::filesystem::create_directory(dir / "out");
    write_bytes(dir / "list", "rec.wav\nb.wav\n");
    // The width must match the COLUMNS=80 exported for the runs below, or the line breaks of the
    // two usage texts differ.
    const std::string usage = usage_text("sonoslice", 80);
    // The doubled backslash stands for one in the output: the user sees a printf command ready to
    // be typed, with \n still in it. The same text is expected for two recordings, three, or four
    // with an option behind them.
    const std::string several =
        "usage|sonoslice: error: argument step_seconds: 'b.wav' is a file, not a number of "
        "seconds: one run takes one recording; for several, list them for --batch, as in printf "
        "'%s\\n' *.wav | sonoslice --batch - 3 out\n";
    // The warning goes to standard error and leaves the status at 0. It names all three options
    // together, so giving several of them still yields one line.
    const std::string ignored = "sonoslice: warning: --size, --colormap and --levels do not apply "
                                "to arrays (--format npy): they are ignored\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err; // "usage|" stands for the usage at 80 columns
    } cases[] = {
        {{"--colour-map", "gray", "rec.wav"},
         2,
         "",
         "usage|sonoslice: error: unrecognized argument: --colour-map (did you mean "
         "--colormap?)\n"},
        {{"rec.wav", "--frequency_scale", "mel"},
         2,
         "",
         "usage|sonoslice: error: unrecognized argument: --frequency_scale (did you mean "
         "--frequency-scale?)\n"},
        {{"rec.wav", "--max-freq-hz=900"},
         2,
         "",
         "usage|sonoslice: error: unrecognized argument: --max-freq-hz=900 (did you mean "
         "--max-frequency?)\n"},
        {{"rec.wav", "--bogus"}, 2, "", "usage|sonoslice: error: unrecognized argument: --bogus\n"},
        // A shell's glob.
        {{"rec.wav", "b.wav"}, 2, "", several},
        {{"rec.wav", "b.wav", "c.wav"}, 2, "", several},
        {{"rec.wav", "b.wav", "c.wav", "rec.wav", "-s", "1"}, 2, "", several},
        // A directory where the step belongs, or a batch's second list, is
        // not a glob.
        {{"rec.wav", "out"},
         2,
         "",
         "usage|sonoslice: error: argument step_seconds: not a whole number: 'out'\n"},
        {{"--batch", "list", "b.wav"},
         2,
         "",
         "usage|sonoslice: error: argument step_seconds: not a whole number: 'b.wav'\n"},
        {{"rec.wav", "2", "a", "--format", "npy", "--size", "64", "--colormap", "gray", "--levels",
          "top:80"},
         0,
         "a/from_0000_to_0002.npy\na/from_0002_to_0004.npy\n",
         ignored},
        // Once a run, however many recordings.
        {{"--batch", "list", "2", "b", "--si", "64", "--colormap=gray", "--format", "npy",
          "--levels", "-90:0", "-j", "1"},
         0,
         "b/rec/from_0000_to_0002.npy\nb/rec/from_0002_to_0004.npy\nb/b/from_0000_to_0002.npy\n"
         "b/b/from_0002_to_0004.npy\n",
         ignored},
        {{"rec.wav", "2", "c", "--format", "npy", "-j", "1"},
         0,
         "c/from_0000_to_0002.npy\nc/from_0002_to_0004.npy\n",
         ""},
        {{"rec.wav", "2", "d", "--size", "16", "--colormap", "gray", "--levels", "top:80"},
         0,
         "d/from_0000_to_0002.png\nd/from_0002_to_0004.png\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result result = run_program(dir, c.args, "", "export COLUMNS=80");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        // The marker has six characters, so substr(6) leaves the diagnostic to follow the usage:
        // "usage|sonoslice: error: ..." becomes the usage text and then "sonoslice: error: ...".
        // Text without the marker, the empty one included, is compared as it stands.
        const std::string expected_err =
            c.err.rfind("usage|", 0) == 0 ? usage + c.err.substr(6) : c.err;
        EXPECT_EQ(result.err, expected_err);
    }
}

TEST(program, help_and_usage_fit_columns_or_80) {
    scratch_dir dir;
    // One width below the default, the default itself and one far above it, so a program that
    // ignored COLUMNS would fail at 60 or 200.
    for (const std::size_t width : {60, 80, 200}) {
        SCOPED_TRACE(width);
        const std::string columns = "export COLUMNS=" + std::to_string(width);
        const program_result help = run_program(dir, {"-h"}, "", columns);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, help_text("sonoslice", width));
        const program_result refused = run_program(dir, {"rec.wav", "--bogus"}, "", columns);
        EXPECT_EQ(refused.err.rfind(usage_text("sonoslice", width), 0), 0u) << refused.err;
    }
    // Neither COLUMNS nor a terminal: 80 columns.
    for (const char* columns : {"unset COLUMNS", "export COLUMNS=wide"}) {
        SCOPED_TRACE(columns);
        // "wide" is not a number and must count as no width given, just like the unset variable.
        // run_program sends both output streams to files, so neither can offer a terminal's width.
        EXPECT_EQ(run_program(dir, {"--help"}, "", columns).out, help_text("sonoslice", 80));
        EXPECT_EQ(
            run_program(dir, {"--bogus"}, "", columns).err.rfind(usage_text("sonoslice", 80), 0),
            0u);
    }
}

TEST(program, other_failures_print_one_diagnostic_naming_the_culprit_and_end_with_1) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 4.0, 300.0, false));
    write_bytes(dir / "text.wav", "hello");
    // An ordinary file, so that "file/out" below names a directory that cannot be made.
    write_bytes(dir / "file", "");
    // These arguments are well formed and fail only when put to use, hence status 1 and no usage
    // text. The step 0 and the size 0 belong here too: they are whole numbers, and their range is
    // not judged as a usage error.
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"missing.wav"}, "missing.wav"},
        {{"text.wav"}, "text.wav"},
        {{"."}, "'.'"},
        {{"rec.wav", "0", "out0"}, "seconds per image"},
        {{"rec.wav", "1", "file/out"}, "file/out"},
        {{"rec.wav", "1", "out1", "--size", "0"}, "image size must be between 1 and 2147483647"},
        // A name with a line break still gives one line.
        {{"bad\nname.wav"}, "'bad\\nname.wav'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result result = run_program(dir, c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(failed_with(result, 1, c.named));
    }
    // The size is refused after the directory is made and before any image is. is_empty throws for
    // a path that does not exist, so this line fails if out1 was never created.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out1"));
}

// Seven seconds from second 1 on leave six, which the default window of 3 seconds splits into 1 to
// 4 and 4 to 7. Without an output directory the images go to the working directory and are listed
// without a prefix.
TEST(program, a_complete_run_lists_its_images_and_ends_with_0) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 7.0, 300.0, false));
    const program_result result = run_program(dir, {"rec.wav", "-s", "1", "--size", "32"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "from_0001_to_0004.png\nfrom_0004_to_0007.png\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "from_0004_to_0007.png"));
}

// Writing to /dev/full fails as on a full disk, so the program can make an image but cannot report
// its path.
TEST(program, a_standard_output_that_cannot_be_written_ends_the_run) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 6.0, 300.0, false));
    // One worker keeps the outcome fixed: no other image is under way when the first path fails to
    // be written.
    const program_result result =
        run_program(dir, {"rec.wav", "1", "out", "--size", "16", "-j", "1"}, "/dev/full");
    EXPECT_TRUE(failed_with(result, 1, "cannot write to standard output"));
    // The image whose path could not be listed is kept, and no other is made.
    EXPECT_EQ(directory_names(dir / "out"), std::vector<std::string>{"from_0000_to_0001.png"});
}

TEST(program, a_run_stays_within_the_address_space_it_is_given) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than these limits allow";
#endif
    scratch_dir dir;
    // 100 * 100 samples at 100 a second last 100 seconds, which a step of 1 cuts into the 100
    // images counted below.
    std::vector<std::int64_t> samples(100 * 100, 7);
    write_bytes(dir / "rec.wav", riff_wav({1, 1, 100, 16}, pcm_bytes(samples, 16)));
    // Far more workers than thread stacks fit in 300 MB: the run goes on
    // with the threads it gets.
    const program_result many_jobs =
        run_program(dir, {"rec.wav", "1", "a", "--size", "16", "-j", "64"}, "", "ulimit -v 300000");
    EXPECT_EQ(many_jobs.status, 0) << many_jobs.err;
    EXPECT_EQ(line_count(many_jobs.out), 100u);
    // A batch fits its workers as a single run does: in 44 MB, where four
    // threads' heaps alone do not fit, and with far more jobs than cores.
    std::string list;
    // Twelve recordings of 5 seconds with a step of 1 give 12 * 5 = 60 images, the count expected
    // from each batch.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "clip" + std::to_string(i) + ".wav";
        write_bytes(dir / name, tone_wav(8000, 5.0, 300.0 + 10 * i, false));
        list += name + "\n";
    }
    write_bytes(dir / "list", list);
    // The first pair is short of memory with few jobs, the second has room but asks for far too
    // many. Each writes to a directory of its own, batch4 or batch10000.
    for (const auto& [jobs, limit] : {std::pair<const char*, const char*>{"4", "ulimit -v 44000"},
                                      {"10000", "ulimit -v 1000000"}}) {
        SCOPED_TRACE(jobs);
        const program_result batch = run_program(
            dir, {"--batch", "list", "1", std::string("batch") + jobs, "-j", jobs}, "", limit);
        EXPECT_EQ(batch.status, 0) << batch.err;
        // Getting fewer threads than asked for is not worth a warning: the run must stay silent.
        EXPECT_EQ(batch.err, "");
        EXPECT_EQ(line_count(batch.out), 60u);
    }
    // One image needs more than 1 GB (9 bytes a pixel and more): refused
    // before any is made.
    const program_result too_large =
        run_program(dir, {"rec.wav", "1", "b", "--size", "12000"}, "", "ulimit -v 1000000");
    EXPECT_TRUE(failed_with(too_large, 1, "an image of size 12000 from a window of 1 s"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "b"));
}

// A script that saves the help to a file must not be told 0 when nothing was saved. The status is
// 1, so failed_with expects the diagnostic alone, with no usage before it.
TEST(program, help_that_cannot_be_written_is_a_failure) {
    scratch_dir dir;
    EXPECT_TRUE(
        failed_with(run_program(dir, {"-h"}, "/dev/full"), 1, "cannot write to standard output"));
}

TEST(program, a_zero_terminated_listing_keeps_a_name_with_a_line_break_whole) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 4.0, 300.0, false));
    // Listed by lines, a path in this directory reads as two: "out" and
    // "fake.png/from_0000_to_0002.png". Only with -z can a reader tell where a path ends.
    const std::string out_dir = "out\nfake.png";
    for (const bool zero : {false, true}) {
        std::vector<std::string> args = {"rec.wav", "2", out_dir, "--size", "8"};
        if (zero) {
            args.push_back("-z");
        }
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 0) << result.err;
        const char end = zero ? '\0' : '\n';
        // The terminator is added as a single character, so the zero byte becomes part of the
        // expected string and the comparison covers what follows it. The path itself is printed
        // raw in both modes, with its line break not escaped.
        EXPECT_EQ(result.out, out_dir + "/from_0000_to_0002.png" + end + out_dir +
                                  "/from_0002_to_0004.png" + end);
    }
}

// Like help, the version is answered before anything else is judged: beside an unknown option,
// beside a step that is not a number, and also when the option is shortened to --vers or --v.
TEST(program, version_prints_on_standard_output_whatever_stands_beside_it) {
    scratch_dir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--bogus", "--vers"}, {"rec.wav", "x", "--v"}}) {
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "sonoslice " SONOSLICE_EXPECTED_VERSION "\n");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{});
}

// Having nothing to do is not a failure: the status stays 0 and standard output empty, and a
// single warning gives the reason.
TEST(program, a_run_that_pictures_nothing_says_why_and_succeeds) {
    scratch_dir dir;
    write_bytes(dir / "short.wav", tone_wav(4000, 1.4, 300.0, false));
    write_bytes(dir / "rec.wav", tone_wav(4000, 7.0, 300.0, false));
    // Each case meets a different reason: 1.4 seconds are less than one window of 3, a start at 7
    // is the very end of a 7-second recording, and the span from 1 to 5 holds 4 seconds where 5
    // are needed.
    const struct {
        std::vector<std::string> args;
        const char* warning;
    } cases[] = {
        {{"short.wav"}, "the recording lasts 1.40 s: no whole 3-second window from second 0"},
        {{"rec.wav", "3", "-s", "7"},
         "the recording lasts 7.00 s: it has nothing from second 7 on"},
        {{"rec.wav", "-n", "0"}, "at most 0 images were asked for"},
        {{"rec.wav", "-s", "4", "-e", "4"},
         "the span ends at second 4, not after its start at second 4"},
        {{"rec.wav", "5", "-s", "1", "-e", "5"},
         "the span from second 1 to second 5 is shorter than one 5-second window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const program_result result = run_program(dir, c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("sonoslice: warning: ") + c.warning + "\n");
    }
}

// The number of channels is known only from the recording, so this is a failure with status 1 and
// not a usage error. That holds for -1 too, which is taken as the value of --channel and not as an
// option.
TEST(program, a_channel_the_recording_lacks_is_refused_after_the_directory_is_made) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 4.0, 300.0, false));
    // Three samples are far too short for a window of 1 second, yet the error about the channel is
    // expected and not the warning about a short recording. The single channel also tests the
    // singular wording.
    write_bytes(dir / "mono.wav", riff_wav({1, 1, 4000, 16}, pcm_bytes({1, 2, 3}, 16)));
    EXPECT_TRUE(failed_with(run_program(dir, {"rec.wav", "1", "a", "-c", "2"}), 1,
                            "channel 2 is not in the recording: it has 2 channels (0 to 1)"));
    EXPECT_TRUE(failed_with(run_program(dir, {"mono.wav", "1", "b", "--channel", "-1"}), 1,
                            "channel -1 is not in the recording: it has 1 channel (0)"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "b"));
}

TEST(program, a_failed_write_ends_with_1_after_the_last_window) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 6.0, 300.0, false));
    // A directory under the second image's name makes that one write fail, for root as well, whom
    // file permissions would not stop.
    std::filesystem::create_directories(dir / "out" / "from_0002_to_0004.png");
    const program_result result = run_program(dir, {"rec.wav", "2", "out", "--size", "16"});
    EXPECT_EQ(result.status, 1);
    // The failed window is left out of the listing, and the one after it is still made and listed.
    EXPECT_EQ(result.out, "out/from_0000_to_0002.png\nout/from_0004_to_0006.png\n");
    EXPECT_EQ(result.err.rfind("sonoslice: error: ", 0), 0u);
    EXPECT_NE(result.err.find("out/from_0002_to_0004.png"), std::string::npos) << result.err;
    EXPECT_EQ(line_count(result.err), 1u);
}

} // namespace

namespace {

// A small file system of its own, mounted for the test's life (needs root).
struct small_file_system {
    // A refused mount does not throw: it leaves `mounted` false, and the test decides what to do.
    // The path must exist before the mount, so the directory is made first.
    explicit small_file_system(const std::filesystem::path& where) : path(where) {
        std::filesystem::create_directories(path);
        mounted = ::mount("none", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    // Detaching works even while something still uses the file system. Nothing is unmounted when
    // the mount failed, as the path is then a plain directory.
    ~small_file_system() {
        if (mounted) {
            ::umount2(path.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same path a second time.
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;
    std::filesystem::path path;
    bool mounted = false;
};

TEST(program, a_full_file_system_is_reported_once_with_the_count_of_pictures_lost) {
    scratch_dir dir;
    // Declared after `dir`, so it is destroyed first, and the file system is gone before the
    // scratch directory's own destructor runs.
    const small_file_system full(dir / "full");
    if (!full.mounted) {
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    }
    std::vector<std::int64_t> samples;
    // 40 * 8000 samples at 8000 a second last 40 seconds, so a step of 1 asks for 40 outputs. The
    // growing factor lets the tone climb from about 255 Hz to about 336 Hz.
    for (int i = 0; i < 40 * 8000; ++i) {
        samples.push_back(static_cast<std::int64_t>(8000 * std::sin(i * (0.2 + i * 1e-7))));
    }
    write_bytes(dir / "rec.wav", riff_wav({1, 1, 8000, 16}, pcm_bytes(samples, 16)));
    // Arrays are named for what they are.
    const struct {
        std::vector<std::string> format;
        const char* extension;
        const char* kind;
    } outputs[] = {{{"--size", "64"}, ".png", "picture"}, {{"--format", "npy"}, ".npy", "array"}};
    for (const auto& output : outputs) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(jobs) + output.extension);
            // All four runs share the 64 KB, so what the last one wrote must go first, or the next
            // would find no room even for its first file.
            std::filesystem::remove_all(full.path / "out");
            std::vector<std::string> args{"rec.wav", "1", "full/out", "-j", jobs};
            args.insert(args.end(), output.format.begin(), output.format.end());
            const program_result result = run_program(dir, args);
            EXPECT_EQ(result.status, 1);
            // Only files that were written are listed, so the number of lines is also the number
            // of the first window lost.
            const std::size_t written = line_count(result.out);
            ASSERT_GT(written, 0u);
            // At most 37 written means at least 3 lost: one named and two or more counted, so the
            // plural in the second line is right.
            ASSERT_LT(written, 38u);
            // The first one lost, by name, then how many more.
            const std::string first_lost =
                std::string("sonoslice: error: cannot write ") + output.kind + " 'full/out/" +
                image_name(static_cast<std::int64_t>(written),
                           static_cast<std::int64_t>(written) + 1, output.extension) +
                "': ";
            const std::string err = result.err;
            const std::string first_line = err.substr(0, err.find('\n') + 1);
            EXPECT_EQ(first_line.rfind(first_lost, 0), 0u) << err;
            EXPECT_NE(first_line.find(": No space left on device\n"), std::string::npos) << err;
            // Everything after the first line must be this one summary, so a diagnostic for each
            // lost file would fail here.
            EXPECT_EQ(err.substr(first_line.size()),
                      "sonoslice: error: " + std::to_string(40 - written - 1) + " more " +
                          output.kind + "s could not be written: No space left on device\n");
        }
    }
}

// SONOSLICE_OPTIONS names a file whose options come before the command
// line's; unset or empty, there is none (fails when the variable is not
// read, or its file's refusals, at once or once the recording is read, do
// not name it).
TEST(program, the_options_file_the_environment_names_comes_before_the_command_line) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(8000, 6.0, 300.0, false));
    // -n 2 cuts the three windows of the 6-second recording to two; a case below gives -n 1 on the
    // command line, which comes later and wins.
    write_bytes(dir / "opts", "# two at most\n-n 2\n--size 8\n");
    write_bytes(dir / "bad", "--size 8\n--jobs 0\n");
    write_bytes(dir / "channel", "# the recording has one\n-c 3\n");
    write_bytes(dir / "empty", "");
    std::filesystem::create_directory(dir / "folder");
    // Errors in the options file end with 2 like those of the command line, and failed_with then
    // wants the usage first. The channel ends with 1. In the last case "error: channel 2" directly
    // follows the program's name, which shows that the file is no longer blamed.
    const struct {
        const char* variable;
        std::vector<std::string> more_args;
        int status;
        std::size_t listed;
        std::string message;
    } cases[] = {
        {"opts", {}, 0, 2, ""},
        {"opts", {"-n", "1"}, 0, 1, ""},
        {"", {}, 0, 3, ""},
        {"empty", {}, 0, 3, ""},
        {"missing",
         {},
         2,
         0,
         "SONOSLICE_OPTIONS file 'missing': cannot be read: No such file or directory"},
        {"folder", {}, 2, 0, "SONOSLICE_OPTIONS file 'folder': cannot be read: Is a directory"},
        {"bad",
         {},
         2,
         0,
         "SONOSLICE_OPTIONS file 'bad', line 2: argument -j/--jobs: must be at least 1: '0'"},
        // A value refused only once the recording is known still names
        // its line, unless the command line gave it again.
        {"channel",
         {},
         1,
         0,
         "error: SONOSLICE_OPTIONS file 'channel', line 2: channel 3 is not in the recording"},
        {"channel", {"-c", "2"}, 1, 0, "error: channel 2 is not in the recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // The cases write to the same directory, one over the other, so the images are counted in
        // the listing and not on disk.
        std::vector<std::string> args{"rec.wav", "2", "out", "--size", "4"};
        args.insert(args.end(), c.more_args.begin(), c.more_args.end());
        // The quotes let the empty name through as a variable that is set but empty, which must
        // act like no options file.
        const program_result result = run_program(
            dir, args, "", "export SONOSLICE_OPTIONS='" + std::string(c.variable) + "'");
        EXPECT_EQ(line_count(result.out), c.listed);
        if (c.status == 0) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_TRUE(failed_with(result, c.status, c.message));
        }
    }
}

// --help and --version are answered whatever the options file holds, or
// whether it can be read at all (fails when the file is read first).
TEST(program, help_and_version_are_answered_whatever_the_options_file) {
    scratch_dir dir;
    write_bytes(dir / "bad", "--size 8\nnot an option\n");
    // One file cannot be read and the other holds a line that is no option. Either would end an
    // ordinary run, so both show that the question is answered first.
    for (const char* variable : {"missing", "bad"}) {
        for (const char* asked : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(variable) + " " + asked);
            const program_result result = run_program(
                dir, {asked}, "", "export SONOSLICE_OPTIONS='" + std::string(variable) + "'");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_NE(result.out.find("sonoslice"), std::string::npos);
        }
    }
}

// metadata.json is written once a recording's files are, listing them: one
// that cannot be written is reported and counted, after the pictures
// (fails when the failure is lost, or stops the pictures).
TEST(program, a_metadata_file_that_cannot_be_written_is_reported_after_the_pictures) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(8000, 6.0, 300.0, false));
    // A directory that is not empty holds the name, so the file can neither be opened for writing
    // nor take the directory's place.
    std::filesystem::create_directories(dir / "out" / "metadata.json" / "in the way");
    const program_result result =
        run_program(dir, {"rec.wav", "2", "out", "--size", "8", "--metadata"});
    // Six seconds with a step of 2 give three pictures, all listed in spite of the failure, and
    // the metadata file is not among the lines.
    EXPECT_EQ(line_count(result.out), 3u);
    EXPECT_TRUE(failed_with(result, 1, "metadata.json"));
}

} // namespace
