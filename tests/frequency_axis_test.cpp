// The frequency axis: which bins a range holds, the triangles of mel and log
// filter banks, and the options that choose them as users give them.

#include "frequency_axis.hpp"
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks frequency axes at two levels: directly, by comparing bins, filter weights and band sums
// with values worked by hand, and through the program, by running it with options and reading its
// status, messages and files. A band_expectation gives one band's weights from first_bin upwards,
// and a bank_case holds the arguments of filter_bank_axis with the bands they should yield. The
// segment lengths are small, so that each bin can be worked out as k * rate / length. The program
// tests each write their recordings into a fresh scratch directory first.
struct band_expectation {
    int first_bin;
    std::vector<double> weights;
};

// One filter bank to build and the bands expected of it, from the lowest to the highest.
struct bank_case {
    const char* name;
    frequency_scale scale;
    int band_num;
    // Segment length in samples; the bins run from 0 to length / 2, so 16 samples give 9 bins.
    int length;
    int sample_rate;
    double min_hertz;
    double max_hertz;
    // Weights of zero at a triangle's outer edges are left out. In the first case the second band
    // peaks at bin 4, 2000 Hz, with 1 / 1500 and falls by a quarter of that per bin, so bin 8 at
    // 4000 Hz is not listed.
    std::vector<band_expectation> bands;
};

// Worked by hand from the edges, at bins k * rate / length.
const bank_case bank_cases[] = {
    // log2 from 500 to 4000 Hz in 2 bands: edges 500, 1000, 2000, 4000 Hz;
    // bins 500 Hz apart. Heights 2 / 1500 and 2 / 3000.
    {"log, octave edges",
     frequency_scale::log,
     2,
     16,
     8000,
     500.0,
     4000.0,
     {{2, {1.0 / 750, 0.5 / 750}},
      {3, {0.5 / 1500, 1.0 / 1500, 0.75 / 1500, 0.5 / 1500, 0.25 / 1500}}}},
    // mel below 1 kHz is linear: mel 0 .. 15 in 2 bands gives edges 0,
    // 333.3, 666.7, 1000 Hz; bins 166.7 Hz apart. Height 2 / 666.7 = 0.003.
    {"mel, below 1 kHz",
     frequency_scale::mel,
     2,
     12,
     2000,
     0.0,
     1000.0,
     {{1, {0.0015, 0.003, 0.0015}}, {3, {0.0015, 0.003, 0.0015}}}},
    // log from 0 starts at the first bin, 1000 Hz: edges 1000, 2000, 4000
    // Hz for one band; bins 1000 Hz apart. Height 2 / 3000.
    {"log from 0 Hz",
     frequency_scale::log,
     1,
     8,
     8000,
     0.0,
     4000.0,
     {{2, {1.0 / 1500, 0.5 / 1500}}}},
    // Four bands between bins 1000 Hz apart from 1000 to 2000 Hz: edges
    // every 2^(1/5) octave; only the bands whose triangle spans a bin hold
    // one, the others are empty.
    {"log, narrower than the bins",
     frequency_scale::log,
     4,
     8,
     8000,
     1000.0,
     2000.0,
     {{2, {}}, {2, {}}, {2, {}}, {2, {}}}},
};

TEST(filter_bank, triangles_at_a_small_segment_equal_the_weights_worked_by_hand) {
    for (const auto& c : bank_cases) {
        SCOPED_TRACE(c.name);
        const frequency_axis axis = filter_bank_axis(c.scale, c.band_num, c.length, c.sample_rate,
                                                     c.min_hertz, c.max_hertz);
        ASSERT_EQ(axis.row_num, c.band_num);
        ASSERT_EQ(axis.bands.size(), c.bands.size());
        // Compared bin by bin: a bin on an edge may come out a rounding
        // error inside the triangle, with a weight of next to nothing.
        const auto weight_at = [](int first_bin, const std::vector<double>& weights, int k) {
            // A bin outside the listed weights counts as 0, so lists of different extent compare
            // equal as long as the extra weights are negligible. For an empty band this makes
            // first_bin irrelevant.
            const int i = k - first_bin;
            return i >= 0 && i < static_cast<int>(weights.size())
                       ? weights[static_cast<std::size_t>(i)]
                       : 0.0;
        };
        // Counted from the expected bands and compared with the axis's own count: 4 for the last
        // case, 0 for the others.
        int empty = 0;
        for (std::size_t b = 0; b < c.bands.size(); ++b) {
            SCOPED_TRACE(b);
            const band_filter& got = axis.bands[b];
            const band_expectation& expected = c.bands[b];
            empty += expected.weights.empty() ? 1 : 0;
            // Goes over each bin of the segment, not just the expected ones, so a weight outside
            // the triangle is noticed too.
            for (int k = 0; k <= c.length / 2; ++k) {
                EXPECT_NEAR(weight_at(got.first_bin, got.weights, k),
                            weight_at(expected.first_bin, expected.weights, k), 1e-15)
                    << "bin " << k;
            }
        }
        EXPECT_EQ(axis.empty_band_num, empty);
    }
}

// Slaney's scale is linear up to 1000 Hz at 200 / 3 Hz per mel, so 300 Hz is 4.5 and 1000 Hz is
// 15. Above that it is logarithmic, a factor of 6.4 taking 27 mel, so 6400 Hz is 15 + 27 = 42.
// Both directions are tried, at the joint and on either side of it.
TEST(filter_bank, mel_is_slaneys_on_both_sides_of_1_khz) {
    const struct {
        double hertz;
        double mel;
    } points[] = {{0.0, 0.0}, {300.0, 4.5}, {1000.0, 15.0}, {6400.0, 42.0}};
    for (const auto& p : points) {
        EXPECT_NEAR(mel_of_hertz(p.hertz), p.mel, 1e-12) << p.hertz;
        EXPECT_NEAR(hertz_of_mel(p.mel), p.hertz, 1e-9) << p.mel;
    }
}

// Uses the octave-edged bank of the first bank case, whose weights are already known: band 0
// covers bins 2 and 3, band 1 bins 3 to 7.
TEST(filter_bank, band_power_is_the_weighted_sum_of_each_segments_bins) {
    const frequency_axis axis = filter_bank_axis(frequency_scale::log, 2, 16, 8000, 500.0, 4000.0);
    matrix<double> spectra;
    // One row per segment and one column per bin, 16 / 2 + 1 = 9.
    spectra.resize(2, 9);
    for (int k = 0; k < 9; ++k) {
        // Power 1 in each bin makes a band's result the plain sum of its weights, while a power
        // equal to the bin's number shows whether each weight meets its own bin.
        spectra.at(0, k) = 1.0;
        spectra.at(1, k) = k;
    }
    matrix<double> bands;
    // The result matrix is passed without a size; band_power must give it one row per segment and
    // one column per band.
    band_power(axis, spectra, bands);
    ASSERT_EQ(bands.rows, 2);
    ASSERT_EQ(bands.cols, 2);
    EXPECT_NEAR(bands.at(0, 0), 1.5 / 750, 1e-15);
    // The weights add up to 0.5 + 1 + 0.75 + 0.5 + 0.25 = 3, in units of 1 / 1500.
    EXPECT_NEAR(bands.at(0, 1), 3.0 / 1500, 1e-15);
    EXPECT_NEAR(bands.at(1, 0), (2 + 1.5) / 750, 1e-15);                    // bins 2, 3
    EXPECT_NEAR(bands.at(1, 1), (1.5 + 4 + 3.75 + 3 + 1.75) / 1500, 1e-15); // bins 3 .. 7
}

// Both ends of the range are inclusive: 31.25 to 62.5 Hz holds bins 1 and 2, while starting at
// 31.26 leaves bin 2 alone. A range of one frequency still holds the bin lying on it, such as bin
// 32 at 1000 Hz.
TEST(linear_axis, holds_exactly_the_bins_from_min_to_max) {
    // Bins 31.25 Hz apart (8000 Hz, 256 samples), 129 of them.
    const struct {
        double min_hertz;
        double max_hertz;
        int first_bin;
        int row_num;
    } cases[] = {
        {0.0, 4000.0, 0, 129},   {31.25, 62.5, 1, 2}, {31.26, 62.5, 2, 1},
        {1000.0, 1000.0, 32, 1}, {10.0, 20.0, 1, 0},  {3990.0, 4000.0, 128, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min_hertz << " .. " << c.max_hertz);
        const frequency_axis axis = linear_axis(256, 8000, c.min_hertz, c.max_hertz);
        EXPECT_EQ(axis.row_num, c.row_num);
        // Without a row, as from 10 to 20 Hz, the first bin has no meaning and is not checked.
        if (c.row_num > 0) {
            EXPECT_EQ(axis.first_bin, c.first_bin);
        }
    }
}

// The range an axis spans is the one asked for, but for a log axis from 0
// Hz, which starts at the first bin above it (and has no row when that is
// not below the top), so that what reads the axis needs nothing beside it.
TEST(frequency_axis, spans_the_range_it_was_built_for) {
    // The axes are built in the table itself, so the loop reads nothing but the finished axis.
    // From 31.26 to 70 Hz there is one bin, at 62.5 Hz, yet the limits must stay as asked and not
    // move to it.
    const struct {
        const char* name;
        frequency_axis axis;
        int sample_rate;
        double min_hertz;
        double max_hertz;
        int row_num;
    } cases[] = {
        {"every bin", whole_linear_axis(256, 8000), 8000, 0.0, 4000.0, 129},
        {"linear, between bins", linear_axis(256, 8000, 31.26, 70.0), 8000, 31.26, 70.0, 1},
        {"mel from 0 Hz", filter_bank_axis(frequency_scale::mel, 2, 12, 2000, 0.0, 1000.0), 2000,
         0.0, 1000.0, 2},
        {"log from 500 Hz", filter_bank_axis(frequency_scale::log, 2, 16, 8000, 500.0, 4000.0),
         8000, 500.0, 4000.0, 2},
        {"log from 0 Hz", filter_bank_axis(frequency_scale::log, 1, 8, 8000, 0.0, 4000.0), 8000,
         1000.0, 4000.0, 1},
        {"log from 0 Hz, its first bin at the top",
         filter_bank_axis(frequency_scale::log, 3, 8, 8000, 0.0, 1000.0), 8000, 1000.0, 1000.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.axis.sample_rate, c.sample_rate);
        // Compared exactly, as the limits are to be carried over and not recomputed with rounding.
        EXPECT_EQ(c.axis.min_hertz, c.min_hertz);
        EXPECT_EQ(c.axis.max_hertz, c.max_hertz);
        EXPECT_EQ(c.axis.row_num, c.row_num);
        // A linear axis has bins as rows and keeps no bands; a mel or log axis has one band per
        // row, so the axis without rows has none although 3 were asked for.
        EXPECT_EQ(c.axis.bands.size(), c.axis.axis_scale == frequency_scale::linear
                                           ? 0u
                                           : static_cast<std::size_t>(c.row_num));
    }
}

// Covers three outcomes: status 2 for arguments refused on their own, 1 for values that do not fit
// the recording's rate, and 0 with a warning where the run still makes its file.
TEST(frequency_options, bad_values_and_empty_bands_end_with_a_status_and_one_message) {
    scratch_dir dir;
    // At 8000 Hz the highest frequency is 4000 Hz, and segments of 256 samples put the bins 31.25
    // Hz apart; the messages below rest on these numbers.
    write_bytes(dir / "rec.wav", tone_wav(8000, 3.0, 300.0, false));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message; // the one line on standard error
    } cases[] = {
        {{"--segment", "0"}, 2, "argument --segment: must be between 1 and 2147483647: '0'"},
        {{"--segment", "1.5"}, 2, "argument --segment: not a whole number: '1.5'"},
        {{"--overlap", "-1"}, 2, "argument --overlap: must be between 0 and 2147483646: '-1'"},
        {{"--segment", "64", "--overlap", "64"},
         2,
         "argument --overlap: must be below the segment length 64: '64'"},
        {{"--overlap", "300"}, 2, "argument --overlap: must be below the segment length 256"},
        {{"--bands", "0", "--frequency-scale", "mel"},
         2,
         "argument --bands: must be between 1 and 1048576: '0'"},
        {{"--bands", "40"}, 2, "argument --bands: only a mel or log axis has bands"},
        {{"--min-frequency", "-1"}, 2, "argument --min-frequency: must be at least 0 Hz: '-1'"},
        {{"--max-frequency", "nan"}, 2, "argument --max-frequency: not a frequency in Hz: 'nan'"},
        {{"--max-frequency", "1e999"}, 2, "not a frequency in Hz: '1e999'"},
        {{"--frequency-scale", "bark"},
         2,
         "argument --frequency-scale: must be one of linear, mel, log: 'bark'"},
        {{"--format", "jpg"}, 2, "argument --format: must be one of png, npy: 'jpg'"},
        {{"--max-frequency", "4000.5"},
         1,
         "error: --max-frequency 4000.5 Hz is above half the recording's sample rate of 8000 Hz: "
         "it must be at most 4000 Hz"},
        {{"--min-frequency", "4000"},
         1,
         "error: --min-frequency 4000 Hz must be below the highest frequency 4000 Hz at the "
         "recording's sample rate of 8000 Hz"},
        {{"--min-frequency", "10", "--max-frequency", "30"},
         1,
         "error: the frequencies from 10 Hz to 30 Hz hold no frequency bin: bins are 31.25 Hz "
         "apart at the recording's sample rate of 8000 Hz with segments of 256 samples"},
        {{"--frequency-scale", "log", "--max-frequency", "31.25"},
         1,
         "error: a log axis from 0 Hz starts at the first bin above it, 31.25 Hz"},
        // An array has no size: --size does not apply to it, and the user is told.
        {{"--format", "npy", "--size", "0"},
         0,
         "warning: --size does not apply to arrays (--format npy): it is ignored"},
        // Edges 2^(1/81) octave apart from 1 to 2 kHz, bins 31.25 Hz apart.
        {{"--frequency-scale", "log", "--bands", "80", "--min-frequency", "1000", "--max-frequency",
          "2000"},
         0,
         "warning: 18 of 80 log bands hold no frequency bin and stay empty: a longer --segment "
         "fixes it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {"rec.wav", "3", "out", "--size", "16"};
        // The case's options come after the common ones, so a case can give --size again.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, c.status) << result.err;
        // For refused arguments failed_with does the checking, and the comparisons below, made for
        // messages that open with the program's name, are skipped.
        if (c.status == 2) {
            EXPECT_TRUE(failed_with(result, 2, c.message));
            continue;
        }
        const std::string line = std::string("sonoslice: ") + c.message;
        if (c.status == 0 && std::string(c.message).empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            // Only the start of the line is compared, so a case may leave out how its message
            // ends; the line count then makes sure that nothing else was said.
            EXPECT_EQ(result.err.substr(0, line.size()), line) << result.err;
            EXPECT_EQ(line_count(result.err), 1u) << result.err;
        }
        // Windows of 3 seconds over 3 seconds of sound give one file and so one line of output; a
        // failed run prints none.
        EXPECT_EQ(line_count(result.out), c.status == 0 ? 1u : 0u);
    }
}

// 8000 Hz is above half of 8000 but below half of 22050, which is 11025, so the same option fits
// one recording and not the other.
TEST(frequency_options, a_batch_refuses_the_recording_whose_rate_is_too_low_and_goes_on) {
    scratch_dir dir;
    write_bytes(dir / "low.wav", tone_wav(8000, 3.0, 300.0, false));
    write_bytes(dir / "high.wav", tone_wav(22050, 3.0, 300.0, false));
    // The refused recording comes first, so the file made for the second shows that the batch went
    // on.
    write_bytes(dir / "list", "low.wav\nhigh.wav\n");
    const program_result result =
        run_program(dir, {"--batch", "list", "3", "out", "--max-frequency", "8000",
                          "--frequency-scale", "mel", "--bands", "20", "--format", "npy"});
    // One refused recording is enough for status 1, although the other was pictured.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "out/high/from_0000_to_0003.npy\n");
    EXPECT_TRUE(failed_with(result, 1,
                            "cannot picture 'low.wav': --max-frequency 8000 Hz is above half "
                            "the recording's sample rate of 8000 Hz"));
}

TEST(frequency_options, give_the_same_files_in_a_single_run_a_batch_and_from_standard_input) {
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(8000, 6.0, 440.0, false));
    write_bytes(dir / "list", "rec.wav\n");
    // The two option sets differ in format, scale and segment, so both images and arrays are
    // compared across the three ways of running.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--frequency-scale", "mel", "--bands", "20", "--segment", "512",
                                   "--size", "48"},
          {"--format", "npy", "--frequency-scale", "log", "--bands", "20", "--min-frequency", "100",
           "--segment", "300", "--overlap", "100"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        // Files of the first option set would otherwise still be listed beside those of the
        // second.
        std::filesystem::remove_all(dir / "single");
        std::filesystem::remove_all(dir / "batch");
        std::filesystem::remove_all(dir / "piped");
        // Appends the shared options to each way's own arguments, so the three runs differ only in
        // how the recording is given. It returns a result, which rules out ASSERT macros, hence
        // the EXPECT checks.
        const auto run = [&](std::vector<std::string> args, const std::string& input = "") {
            args.insert(args.end(), options.begin(), options.end());
            const program_result result = run_program(dir, args, "", "", input);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            return result;
        };
        // Six seconds in windows of 3 make two files. The count is checked here once, and the
        // other two runs are then held to the same names.
        EXPECT_EQ(line_count(run({"rec.wav", "3", "single"}).out), 2u);
        run({"--batch", "list", "3", "batch"});
        run({"-", "3", "piped"}, "cat rec.wav");
        const auto names = directory_names(dir / "single");
        // A batch puts files into a folder named after the recording, while the other two write
        // straight into the folder given.
        EXPECT_EQ(directory_names(dir / "batch" / "rec"), names);
        EXPECT_EQ(directory_names(dir / "piped"), names);
        for (const auto& name : names) {
            // The single run's bytes are the measure for the other two, so a difference in how
            // samples arrive must not reach the files.
            const std::string made = read_bytes(dir / "single" / name);
            EXPECT_EQ(read_bytes(dir / "batch" / "rec" / name), made) << name;
            EXPECT_EQ(read_bytes(dir / "piped" / name), made) << name;
        }
    }
}

} // namespace
