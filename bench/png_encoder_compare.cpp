// The PNG encoder made for pictures against the general deflate (ISA-L,
// level 1) pictures were encoded with before, side by side in one process:
// for colour and grey pictures at several sizes, each round makes the same
// windows' pictures with either encoder and with none (the picture's rows
// drawn, not encoded), taking turns, the order reversed every other round.
// Prints per contender the median CPU time per picture (of the thread doing
// the work), the ratio of medians to the general deflate's, the encoder's
// share of the picture's CPU and the bytes per picture with their ratio.
//
//   png_encoder_compare RECORDING.wav [ROUNDS] [WINDOWS]
//
// RECORDING.wav: e.g. make_example_recording's; its first channel, in
// windows of 3 seconds.

#include "general_deflate.hpp"
#include "png_encoder.hpp"
#include "spectrogram_image.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct recording {
    std::vector<double> samples;
    int sample_rate = 0;
};

recording first_channel(const char* path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    recording r;
    r.sample_rate = info.samplerate;
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) {
        r.samples.push_back(frames[i] * 32768.0);
    }
    return r;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct contender {
    const char* name;
    png_method method;
    bool encodes; // else the rows are drawn only
};

struct one_round {
    double seconds = 0;
    std::size_t bytes = 0;
};

// Every window's picture at `side` in `style`, encoded by `who`.
one_round pictures(const recording& r, int windows, int side, const image_style& style,
                   const contender& who, image_scratch& image, png_scratch& png) {
    const std::int64_t window = 3 * static_cast<std::int64_t>(r.sample_rate);
    const window_analysis analysis = default_analysis(window, r.sample_rate);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(side));
    one_round result;
    const double begin = thread_seconds();
    for (int w = 0; w < windows; ++w) {
        const double* from = r.samples.data() + w * window;
        const sample_source read = [from](std::int64_t offset, std::int64_t count, double* out) {
            std::copy(from + offset, from + offset + count, out);
        };
        const image_rows rows = prepare_image(read, analysis, r.sample_rate, side, style, image);
        if (!who.encodes) {
            for (int y = 0; y < side; ++y) {
                image_row(rows, y, image, row.data());
            }
            result.bytes += row[0];
            continue;
        }
        const auto source = [&](int y, std::uint8_t* out) { image_row(rows, y, image, out); };
        result.bytes += encode_png(side, side, rows.channels, source, png, who.method).size();
    }
    result.seconds = thread_seconds() - begin;
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void compare(const recording& r, int rounds, int windows, int side, bool grey) {
    image_style style;
    if (grey) {
        style.colours = colour_map::gray;
    }
    const contender contenders[3] = {{"general deflate", general_png_method(), true},
                                     {"picture encoder", picture_png_method(), true},
                                     {"rows only", picture_png_method(), false}};
    std::vector<double> seconds[3];
    std::size_t bytes[3] = {};
    image_scratch image;
    png_scratch png[3];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int who = round % 2 == 0 ? k : 2 - k;
            const one_round done =
                pictures(r, windows, side, style, contenders[who], image, png[who]);
            seconds[who].push_back(done.seconds / windows);
            bytes[who] = done.bytes / static_cast<std::size_t>(windows);
        }
    }
    const double general = median(seconds[0]);
    const double rows_only = median(seconds[2]);
    for (int k = 0; k < 2; ++k) {
        const double m = median(seconds[k]);
        std::printf("%-5s %5d %-16s %9.3f %8.3f %7.0f%% %10zu %7.3f\n", grey ? "grey" : "jet", side,
                    contenders[k].name, 1000 * m, m / general, 100 * (m - rows_only) / m, bytes[k],
                    static_cast<double>(bytes[k]) / static_cast<double>(bytes[0]));
    }
    std::printf("%-5s %5d %-16s %9.3f\n", grey ? "grey" : "jet", side, "rows only",
                1000 * rows_only);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s RECORDING.wav [ROUNDS] [WINDOWS]\n", argv[0]);
        return 2;
    }
    const recording r = first_channel(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const int most =
        static_cast<int>(r.samples.size() / (3 * static_cast<std::size_t>(r.sample_rate)));
    const int windows = std::min(most, argc > 3 ? std::atoi(argv[3]) : 20);
    if (rounds < 1 || windows < 1) {
        std::fprintf(stderr, "%s: need ROUNDS >= 1 and a recording of 3 s or more\n", argv[0]);
        return 2;
    }
    std::printf("%-5s %5s %-16s %9s %8s %8s %10s %7s\n", "map", "size", "encoder", "ms/pic",
                "x gen", "enc", "bytes/pic", "x gen");
    for (const int side : {128, 500, 2000}) {
        for (const bool grey : {false, true}) {
            compare(r, rounds, side >= 2000 ? std::max(1, windows / 4) : windows, side, grey);
        }
    }
    return 0;
}
