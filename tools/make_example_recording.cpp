// Writes a stereo 16-bit WAV recording of tones, a sweep and noise bursts:
// a recording with something to see, made here rather than taken from
// elsewhere.
//
//   make_example_recording OUT.wav [SECONDS] [SAMPLE_RATE]

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUT.wav [SECONDS] [SAMPLE_RATE]\n", argv[0]);
        return 2;
    }
    const long seconds = argc > 2 ? std::atol(argv[2]) : 10;
    const int sample_rate = argc > 3 ? std::atoi(argv[3]) : 44100;
    if (seconds < 1 || sample_rate < 1) {
        std::fprintf(stderr, "%s: SECONDS and SAMPLE_RATE must be positive\n", argv[0]);
        return 2;
    }
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], sf_strerror(nullptr));
        return 1;
    }
    const double pi = 3.14159265358979323846;
    const double rate = sample_rate;
    std::uint32_t noise_state = 12345;
    std::vector<short> frames(2 * static_cast<std::size_t>(sample_rate));
    double sweep_phase = 0.0;
    for (long second = 0; second < seconds; ++second) {
        for (int i = 0; i < sample_rate; ++i) {
            const double t = static_cast<double>(second) + i / rate;
            // A sweep repeating every 7 s across most of the band.
            const double sweep_hz = 100.0 + (rate * 0.4) * std::fmod(t, 7.0) / 7.0;
            sweep_phase += 2.0 * pi * sweep_hz / rate;
            double left = 0.25 * std::sin(sweep_phase) + 0.15 * std::sin(2.0 * pi * 440.0 * t) +
                          0.1 * std::sin(2.0 * pi * 3000.0 * t);
            // Half a second of noise at the start of every fourth second.
            noise_state = noise_state * 1664525u + 1013904223u;
            if (second % 4 == 1 && i < sample_rate / 2) {
                left += 0.3 * (static_cast<double>(noise_state >> 8) / 16777216.0 - 0.5);
            }
            const double right = 0.2 * std::sin(2.0 * pi * 1000.0 * t);
            frames[2 * static_cast<std::size_t>(i)] =
                static_cast<short>(std::lround(left * 32767.0));
            frames[2 * static_cast<std::size_t>(i) + 1] =
                static_cast<short>(std::lround(right * 32767.0));
        }
        if (sf_writef_short(file, frames.data(), sample_rate) != sample_rate) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], sf_strerror(file));
            sf_close(file);
            return 1;
        }
    }
    return sf_close(file) == 0 ? 0 : 1;
}
