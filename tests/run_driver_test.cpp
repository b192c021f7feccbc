/*
 * Runs the window driver in-process on recordings written into scratch directories, then checks
 * its listing, its messages, its counts and the image files it leaves. A test builds small
 * settings, changes the few fields it is about, and hands them to run_windows, either through a
 * capturing helper or directly where an exception is expected. Pictures are read back as a map
 * from file name to bytes, so two runs match only if they made the same files with identical
 * contents. Several tests take one run as the reference for the others, which makes the order of
 * their loops matter.
 */
#include "run_driver.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Holds the text as strings because the streams that collect it are local to run_capturing.
struct captured_run {
    run_outcome outcome;
    std::string out;
    std::string err;
};

// Standard input is an empty stream here. An exception from run_windows passes straight through
// and the collected text is lost with it, so tests that expect one call run_windows themselves and
// keep their own streams.
captured_run run_capturing(const run_settings& settings) {
    std::istringstream no_input;
    std::ostringstream out, err;
    captured_run result;
    result.outcome = run_windows(settings, this_machine(), out, err, no_input);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Fields not set here keep the defaults of run_settings; tests then overwrite single fields, such
// as jobs or channel, on the returned copy.
run_settings settings_for(const std::filesystem::path& wav, const std::filesystem::path& out_dir,
                          std::int64_t step = 3) {
    run_settings s;
    s.wav_filename = wav.string();
    s.out_dir = out_dir.string();
    s.step_seconds = step;
    s.size = 64;
    return s;
}

// Every image's bytes, by name.
std::map<std::string, std::string> images_in(const std::filesystem::path& dir) {
    std::map<std::string, std::string> images;
    for (const auto& name : directory_names(dir)) {
        images[name] = read_bytes(dir / name);
    }
    return images;
}

TEST(run_driver, writes_and_lists_one_image_per_whole_window) {
    scratch_dir dir;
    // Ten seconds at a step of 3 hold three whole windows, ending at 9 s; the last second gets no
    // picture.
    write_bytes(dir / "rec.wav", tone_wav(8000, 10.0, 440.0, false));
    const captured_run run = run_capturing(settings_for(dir / "rec.wav", dir / "out"));
    const std::string prefix = (dir / "out").string() + "/";
    EXPECT_EQ(run.out, prefix + "from_0000_to_0003.png\n" + prefix + "from_0003_to_0006.png\n" +
                           prefix + "from_0006_to_0009.png\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.outcome.written_num, 3);
    EXPECT_EQ(directory_names(dir / "out"),
              (std::vector<std::string>{"from_0000_to_0003.png", "from_0003_to_0006.png",
                                        "from_0006_to_0009.png"}));
}

TEST(run_driver, the_second_channel_does_not_matter) {
    scratch_dir dir;
    write_bytes(dir / "busy.wav", tone_wav(8000, 4.0, 700.0, false));
    write_bytes(dir / "quiet.wav", tone_wav(8000, 4.0, 700.0, true));
    run_capturing(settings_for(dir / "busy.wav", dir / "busy", 2));
    run_capturing(settings_for(dir / "quiet.wav", dir / "quiet", 2));
    // Without this count, two runs that both wrote nothing would compare equal below.
    EXPECT_EQ(images_in(dir / "busy").size(), 2u);
    EXPECT_EQ(images_in(dir / "busy"), images_in(dir / "quiet"));
}

TEST(run_driver, a_chosen_channel_gives_the_images_of_a_mono_file_of_its_samples) {
    scratch_dir dir;
    // Three unlike signals, so that picking the wrong channel or mixing them would change the
    // pictures. Their values stay within 16 bits: 0 to 999, about -9000 to 9000, and -2500 to
    // 2499.
    std::vector<std::int64_t> channels[3];
    for (int i = 0; i < 4 * 8000; ++i) {
        channels[0].push_back((i * 37) % 1000);
        channels[1].push_back(static_cast<std::int64_t>(9000 * std::sin(i * 0.3)));
        channels[2].push_back((i * 101) % 5000 - 2500);
    }
    write_bytes(
        dir / "three.wav",
        riff_wav({1, 3, 8000, 16},
                 pcm_bytes(interleave<std::int64_t>({channels[0], channels[1], channels[2]}), 16)));
    write_bytes(dir / "mono.wav", riff_wav({1, 1, 8000, 16}, pcm_bytes(channels[1], 16)));
    run_settings picked = settings_for(dir / "three.wav", dir / "picked", 2);
    // Channels count from 0, so 1 is the middle of the three, the same samples that mono.wav holds
    // alone.
    picked.channel = 1;
    run_capturing(picked);
    run_capturing(settings_for(dir / "mono.wav", dir / "mono", 2));
    EXPECT_EQ(images_in(dir / "picked").size(), 2u);
    EXPECT_EQ(images_in(dir / "picked"), images_in(dir / "mono"));
}

TEST(run_driver, one_recording_gives_the_same_images_in_every_container) {
    scratch_dir dir;
    std::vector<std::int64_t> frames;
    for (int i = 0; i < 4 * 8000; ++i) {
        // Two values are pushed per frame, left then right. The left one is a tone whose phase
        // step grows from 0.05 to about 1.33 radians a sample, which at 8000 Hz is a sweep from
        // about 64 Hz to about 1690 Hz, so the two windows differ.
        frames.push_back(static_cast<std::int64_t>(9000 * std::sin(i * 0.05 + 0.00002 * i * i)));
        frames.push_back((i * 31) % 700);
    }
    const struct {
        const char* name;
        int format;
    } containers[] = {{"wav", SF_FORMAT_WAV},   {"flac", SF_FORMAT_FLAC},
                      {"aiff", SF_FORMAT_AIFF}, {"w64", SF_FORMAT_W64},
                      {"caf", SF_FORMAT_CAF},   {"rifx", SF_FORMAT_WAV | SF_ENDIAN_BIG}};
    // The wav entry has to stay first: its run fills out_wav, which every entry is compared with.
    // For wav itself that comparison is trivial, and only the count of written images checks it.
    for (const auto& c : containers) {
        SCOPED_TRACE(c.name);
        // The files are named without an extension, so no suffix tells the reader which container
        // it is opening.
        write_bytes(dir / c.name,
                    libsndfile_bytes(c.format | SF_FORMAT_PCM_16, 2, 8000, 16, frames));
        const captured_run run =
            run_capturing(settings_for(dir / c.name, dir / ("out_" + std::string(c.name)), 2));
        EXPECT_EQ(run.outcome.written_num, 2);
        EXPECT_EQ(images_in(dir / ("out_" + std::string(c.name))), images_in(dir / "out_wav"));
    }
}

// The output of a run with its own directory name replaced, so that runs
// into different directories compare equal.
std::string with_prefix_replaced(std::string text, const std::string& own_prefix) {
    // Each search starts again from the front, so the loop ends only if own_prefix does not occur
    // in the replacement text itself. The callers pass a whole scratch path with a trailing slash,
    // which meets that.
    for (std::size_t at; (at = text.find(own_prefix)) != std::string::npos;) {
        text.replace(at, own_prefix.size(), "out/");
    }
    return text;
}

TEST(run_driver, output_is_identical_for_every_number_of_jobs) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 23.0, 300.0, false)); // 11 windows of 2 s
    // Each case is run once per number of jobs; an obstacle makes one write fail midway.
    for (const bool failing_write : {false, true}) {
        std::map<std::string, std::string> first_images;
        std::string first_out, first_err;
        // One job comes first because its results become the reference for the rest. With 0 the
        // number of workers follows the machine's cores.
        for (const std::int64_t jobs : {1, 2, 3, 0}) {
            SCOPED_TRACE(::testing::Message() << "jobs " << jobs << ", failing " << failing_write);
            const auto out_dir = dir / ("jobs" + std::to_string(jobs) + (failing_write ? "f" : ""));
            if (failing_write) {
                // A directory already standing at the picture's path keeps a file from being
                // written there. It blocks the sixth of the eleven windows, so there are windows
                // to write on both sides of the failure.
                std::filesystem::create_directories(out_dir / "from_0010_to_0012.png");
            }
            run_settings settings = settings_for(dir / "rec.wav", out_dir, 2);
            settings.jobs = jobs;
            const captured_run run = run_capturing(settings);
            // A failed write is counted and the run goes on: the ten other windows must still be
            // written.
            EXPECT_EQ(run.outcome.written_num, failing_write ? 10 : 11);
            EXPECT_EQ(run.outcome.failed_write_num, failing_write ? 1 : 0);
            const std::string out = with_prefix_replaced(run.out, out_dir.string() + "/");
            const std::string err = with_prefix_replaced(run.err, out_dir.string() + "/");
            if (jobs == 1) {
                first_out = out;
                first_err = err;
                first_images = images_in(out_dir);
                // Eleven in both cases: when a write fails, the map holds ten pictures and the
                // obstacle directory, which is listed by name too.
                EXPECT_EQ(first_images.size(), 11u);
                // A picture is listed only if it was written, so the blocked name must be missing
                // from the output exactly when its write fails.
                EXPECT_EQ(first_out.find("from_0010_to_0012.png") != std::string::npos,
                          !failing_write);
            }
            EXPECT_EQ(out, first_out);
            EXPECT_EQ(err, first_err);
            EXPECT_EQ(images_in(out_dir), first_images);
        }
    }
}

// A FLAC file with two thousand bytes scrambled a little past its middle:
// its decoder fails inside one window, and where it lands after a seek
// depends on where it was before.
std::string damaged_flac(int seconds) {
    std::vector<std::int64_t> frames;
    for (std::int64_t i = 0; i < seconds * 8000; ++i) {
        frames.push_back(static_cast<std::int64_t>(
            9000 * std::sin(static_cast<double>(i) * 0.05 +
                            0.00002 * static_cast<double>(i * (i % 7919)))));
    }
    std::string bytes = libsndfile_bytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 16, frames);
    // The damaged range starts at 55 percent of the file, and its end is not checked against the
    // size, so the encoded file must be long enough to hold 2000 bytes from there: roughly 4500
    // bytes or more.
    for (std::size_t i = bytes.size() * 55 / 100, end = i + 2000; i < end; ++i) {
        // Every byte in the range really changes: v * 7 + 13 equals v modulo 256 only if 6v + 13
        // is a multiple of 256, and that sum is odd. For example 0 becomes 13, and 255 becomes
        // 1798, which is 6 in its low eight bits. The damage is the same on every call.
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) * 7 + 13);
    }
    return bytes;
}

TEST(run_driver, a_recording_failing_partway_gives_the_same_pictures_and_message_at_any_jobs) {
    scratch_dir dir;
    // With windows of one second the damage falls in the sixth, from 5 to 6 s, which is why five
    // pictures are expected below.
    write_bytes(dir / "damaged.flac", damaged_flac(10));
    std::map<std::string, std::string> first_images;
    std::string first_out, first_err;
    // Which window a worker reads first varies from run to run: several runs each.
    for (const std::int64_t jobs : {1, 2, 4}) {
        for (int run = 0; run < (jobs == 1 ? 1 : 8); ++run) {
            SCOPED_TRACE(::testing::Message() << "jobs " << jobs << ", run " << run);
            const auto out_dir = dir / ("out" + std::to_string(jobs) + "_" + std::to_string(run));
            run_settings settings = settings_for(dir / "damaged.flac", out_dir, 1);
            settings.size = 8;
            settings.jobs = jobs;
            std::istringstream no_input;
            // Declared outside the try block so that what was listed before the exception can
            // still be read after it.
            std::ostringstream out, err;
            std::string failure;
            // A single recording that fails ends the run with an exception. If none came, failure
            // would stay empty and the search for the file's name in it would fail.
            try {
                run_windows(settings, this_machine(), out, err, no_input);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            const std::string listed = with_prefix_replaced(out.str(), out_dir.string() + "/");
            if (jobs == 1) {
                first_out = listed;
                first_err = failure;
                first_images = images_in(out_dir);
                // Every window before the failing one, and none after it.
                EXPECT_EQ(first_images.size(), 5u);
                EXPECT_EQ(std::count(first_out.begin(), first_out.end(), '\n'), 5);
                EXPECT_NE(failure.find("'" + (dir / "damaged.flac").string() + "'"),
                          std::string::npos)
                    << failure;
            }
            EXPECT_EQ(listed, first_out);
            EXPECT_EQ(failure, first_err);
            // The error reaches the caller through the exception alone; the driver must not print
            // it as well.
            EXPECT_EQ(err.str(), "");
            // A worker that got past the failing window must leave no picture behind, or the
            // directory would differ from the one-job run.
            EXPECT_EQ(images_in(out_dir), first_images);
        }
    }
}

TEST(run_driver, a_batch_recording_failing_after_its_first_pictures_is_reported_once) {
    scratch_dir dir;
    write_bytes(dir / "damaged.flac", damaged_flac(10));
    write_bytes(dir / "good.wav", tone_wav(8000, 2.0, 440.0, false));
    write_bytes(dir / "list", "damaged.flac\ngood.wav\n");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The list and the names in it are relative, so the run has to start from the scratch
    // directory. This also keeps the expected message free of its path.
    std::filesystem::current_path(dir.path);
    for (const std::int64_t jobs : {1, 2, 4}) {
        SCOPED_TRACE(::testing::Message() << "jobs " << jobs);
        const std::string out_dir = "out" + std::to_string(jobs);
        run_settings settings = settings_for("list", out_dir, 1);
        // With batch on, wav_filename is taken as the list of recordings rather than as a
        // recording.
        settings.batch = true;
        settings.size = 8;
        settings.jobs = jobs;
        const captured_run run = run_capturing(settings);
        std::string listed;
        // The listing follows the order of the list, each recording in a subdirectory named after
        // its file without the extension. The failed one keeps its five pictures, and the good one
        // after it is still done in full.
        for (const char* name : {"damaged/from_0000_to_0001.png", "damaged/from_0001_to_0002.png",
                                 "damaged/from_0002_to_0003.png", "damaged/from_0003_to_0004.png",
                                 "damaged/from_0004_to_0005.png", "good/from_0000_to_0001.png",
                                 "good/from_0001_to_0002.png"}) {
            listed += out_dir + "/" + name + "\n";
        }
        EXPECT_EQ(run.out, listed);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix; the decoder's own wording after it is left open.
        EXPECT_EQ(run.err.rfind("sonoslice: error: cannot read recording 'damaged.flac': ", 0), 0u)
            << run.err;
        // In a batch a recording that fails is counted and reported, where the same failure in a
        // single run is thrown.
        EXPECT_EQ(run.outcome.failed_recording_num, 1);
        EXPECT_EQ(directory_names(out_dir + "/damaged").size(), 5u);
    }
    // The working directory belongs to the whole process, so later tests rely on this. The checks
    // above are EXPECT, not ASSERT, so a mismatch still lets the test get here.
    std::filesystem::current_path(previous);
}

TEST(run_driver, failures_before_any_window_write_nothing_but_the_output_directory) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 6.0, 300.0, false));
    write_bytes(dir / "file", "x");
    // Starts from settings that would work and applies one change, so each case is refused for
    // that change alone.
    const auto setting = [&](auto change) {
        run_settings s = settings_for(dir / "rec.wav", dir / "out");
        change(s);
        return s;
    };
    const struct {
        const char* name;
        run_settings settings;
        const char* message_part;
        bool out_dir_created;
    } cases[] = {
        {"missing recording", setting([&](run_settings& s) { s.wav_filename += ".missing"; }),
         "rec.wav.missing", true},
        {"step 0", setting([](run_settings& s) { s.step_seconds = 0; }), "seconds per image", true},
        {"negative start", setting([](run_settings& s) { s.start = -1; }), "start second", true},
        {"size 0", setting([](run_settings& s) { s.size = 0; }), "image size", true},
        {"size too large to allocate", setting([](run_settings& s) { s.size = 2000000000; }),
         "an image of size 2000000000", true},
        {"output directory is a file",
         setting([&](run_settings& s) { s.out_dir = (dir / "file").string(); }), "file", false},
        {"output directory below a file",
         setting([&](run_settings& s) { s.out_dir = (dir / "file" / "sub").string(); }), "sub",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so that finding the directory afterwards shows this run
        // created it.
        std::filesystem::remove_all(dir / "out");
        std::istringstream no_input;
        std::ostringstream out, err;
        try {
            run_windows(c.settings, this_machine(), out, err, no_input);
            ADD_FAILURE() << "completed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        EXPECT_EQ(out.str(), "");
        // The last two cases point the output at or below a regular file, so the usual directory
        // must not appear.
        EXPECT_EQ(std::filesystem::is_directory(dir / "out"), c.out_dir_created);
        if (c.out_dir_created) {
            EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
        }
    }
}

TEST(run_driver, a_short_span_makes_nothing_but_still_creates_the_directory) {
    scratch_dir dir;
    // Half a second short of one window of 3 s.
    write_bytes(dir / "rec.wav", tone_wav(4000, 2.5, 300.0, false));
    run_settings settings = settings_for(dir / "rec.wav", dir / "a" / "b");
    settings.size = 0; // never reached: there is no window
    const captured_run run = run_capturing(settings);
    EXPECT_EQ(run.out, "");
    // Both levels are created, the missing parent included.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));
}

TEST(run_driver, labels_past_four_digits_on_a_long_recording) {
    scratch_dir dir;
    // 1 Hz: every window is a handful of samples, so ten thousand seconds are cheap.
    std::vector<std::int64_t> samples(10010, 0);
    write_bytes(dir / "slow.wav", riff_wav({1, 1, 1, 16}, pcm_bytes(samples, 16)));
    run_settings settings = settings_for(dir / "slow.wav", dir / "out");
    // Windows start at 9999, 10002 and 10005; a fourth would end at 10011, past the 10010 seconds
    // there are. Labels are padded to four digits but grow beyond that, so one name can mix both
    // widths.
    settings.start = 9999;
    const captured_run run = run_capturing(settings);
    const std::string prefix = (dir / "out").string() + "/";
    EXPECT_EQ(run.out, prefix + "from_9999_to_10002.png\n" + prefix + "from_10002_to_10005.png\n" +
                           prefix + "from_10005_to_10008.png\n");
}

} // namespace
