// Seeds for the fuzzers, synthesised: a small recording in every encoding
// and container form the reader meets, and typical argument lists.
//
//   make_fuzz_seeds RECORDING_DIR ARGUMENT_DIR

#include "wav_fixture.hpp"

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Builds the starting inputs for the fuzzers from fixed arithmetic, so repeated runs derive them
// from the same sample values and argument lists. One short run of integers feeds the hand-built
// WAV files and, rescaled, the containers libsndfile writes; a longer, quieter signal feeds the
// compressed formats. Argument lists are then flattened into the NUL-separated form that
// argument_list splits again. The option lists are made only when a third directory is given.
int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s RECORDING_DIR ARGUMENT_DIR [OPTIONS_DIR]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path recordings = argv[1];
    const std::filesystem::path arguments = argv[2];
    // Directories that already exist are accepted, and missing parents are made too; a failure
    // throws.
    std::filesystem::create_directories(recordings);
    std::filesystem::create_directories(arguments);

    std::vector<std::int64_t> ints;
    std::vector<double> reals;
    for (int i = 0; i < 600; ++i) {
        // Since 37 and 200 share no factor, the values visit each integer from -100 to 99 once per
        // 200 steps, so they fit even a signed 8-bit sample.
        ints.push_back((i * 37) % 200 - 100);
        reals.push_back(((i * 37) % 200 - 100) / 3.0);
    }
    std::vector<std::int64_t> bytes_u8;
    for (const auto v : ints) {
        // 8-bit WAV samples are unsigned with silence at 128, so -100..99 becomes 28..227.
        bytes_u8.push_back(v + 128);
    }
    // The braces hold format tag, channels, sample rate and bits. Very low rates let 600 values
    // last whole seconds: s16.wav has 300 stereo frames at 100 Hz, which is 3 seconds.
    write_bytes(recordings / "u8.wav", riff_wav({1, 2, 200, 8}, pcm_bytes(bytes_u8, 8)));
    write_bytes(recordings / "s16.wav", riff_wav({1, 2, 100, 16}, pcm_bytes(ints, 16)));
    write_bytes(recordings / "s24.wav", riff_wav({1, 1, 300, 24}, pcm_bytes(ints, 24)));
    write_bytes(recordings / "s32.wav", riff_wav({1, 3, 50, 32}, pcm_bytes(ints, 32)));
    write_bytes(recordings / "f32.wav", riff_wav({3, 1, 256, 32}, float_bytes(reals, 32)));
    write_bytes(recordings / "f64.wav", riff_wav({3, 2, 7, 64}, float_bytes(reals, 64)));
    write_bytes(recordings / "rate1.wav", riff_wav({1, 1, 1, 16}, pcm_bytes(ints, 16)));
    // Tag 7 is mu-law, so the same bytes are read here as companded codes, not as linear samples.
    write_bytes(recordings / "mulaw.wav", riff_wav({7, 1, 8000, 8}, pcm_bytes(bytes_u8, 8)));
    // Every other container the reader takes, written by libsndfile.
    const struct {
        const char* name;
        int format;
        // Sample width the shared values are scaled up to; keep it in step with the subtype in
        // format.
        int bits;
    } containers[] = {
        {"s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
        {"s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8},
        {"f32.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 32},
        {"s16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 16},
        {"s32.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 32},
        {"s16.rifx", SF_FORMAT_WAV | SF_ENDIAN_BIG | SF_FORMAT_PCM_16, 16},
        {"s16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 16},
    };
    for (const auto& c : containers) {
        std::vector<std::int64_t> scaled;
        for (const auto v : ints) {
            // Fills the wider range: for 16 bits the factor is 256, so -100 becomes -25600. Only
            // the 1 is shifted and v is multiplied, because v can be negative.
            scaled.push_back(v * (std::int64_t{1} << (c.bits - 8)));
        }
        write_bytes(recordings / c.name, libsndfile_bytes(c.format, 2, 300, c.bits, scaled));
    }
    // Compressed audio, decoded in one pass: small, at the lowest rates their
    // encoders take, a few seconds so that windows of a second are whole.
    std::vector<float> sound;
    for (int i = 0; i < 3 * 8000; ++i) {
        // Stays within -0.25 to 0.2475, well inside full scale for floats.
        sound.push_back(static_cast<float>(((i * 37) % 200 - 100) / 400.0));
    }
    const struct {
        const char* name;
        int format;
    } compressed[] = {
        {"mono.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    };
    for (const auto& c : compressed) {
        const std::string bytes = compressed_bytes(c.format, 1, 8000, sound);
        write_bytes(recordings / c.name, bytes);
        // Cut short mid-frame, as a download that stopped leaves it.
        write_bytes(recordings / (std::string("cut-") + c.name), bytes.substr(0, bytes.size() / 2));
    }

    // A list giving both hop and overlap must have them agree to be accepted: segment 300 less
    // overlap 200 is hop 100.
    const std::vector<std::vector<std::string>> lists = {
        {"rec.wav"},
        {"rec.wav", "5", "out", "-s", "2", "-e", "-1", "-n", "4", "--size", "64", "-j", "2"},
        {"--st=3", "--si", "10", "rec.wav", "--num", "1"},
        {"-h"},
        {"rec.wav", "--", "-3"},
        {"rec.wav", "-s-5", "--s", "x"},
        {"rec.wav", "--window", "kaiser:8.6", "--detrend", "linear", "--scaling", "spectrum",
         "--hop", "100", "--center", "reflect"},
        {"rec.wav", "--w=tukey:0.5", "--segment", "300", "--overlap", "200", "--hop", "100"},
        {"--like", "torchaudio", "rec.wav", "--overlap", "50", "--mel-formula", "slaney"},
        {"rec.wav", "--like=librosa", "--mel-norm", "none", "--segment", "64", "--metadata"},
    };
    int n = 0;
    for (const auto& list : lists) {
        std::string joined;
        for (const auto& arg : list) {
            // Each argument ends in a NUL, the last included, so even an empty one would survive
            // the splitting.
            joined += arg + '\0';
        }
        write_bytes(arguments / ("args" + std::to_string(n++)), joined);
    }

    // Options of a run over the options fuzzer's own recording.
    if (argc > 3) {
        const std::filesystem::path options = argv[3];
        std::filesystem::create_directories(options);
        // No recording is named here, since the options fuzzer puts "rec.wav" in front itself.
        const std::vector<std::vector<std::string>> option_lists = {
            {"1"},
            {"2", "--size", "17", "--colormap", "viridis", "--levels", "top:80"},
            {"1", "--frequency-scale", "mel", "--bands", "40", "--segment", "512"},
            {"1", "--frequency-scale", "log", "--min-frequency", "50", "--format", "npy"},
            {"3", "--segment", "64", "--overlap", "63", "--colormap", "gray", "-c", "1"},
            {"1", "--max-frequency", "1000", "--levels", "-120:0", "--full-scale", "-s", "1"},
        };
        for (const auto& list : option_lists) {
            std::string joined;
            for (const auto& arg : list) {
                joined += arg + '\0';
            }
            // The counter runs on from the ten lists above, so these names start at options10.
            write_bytes(options / ("options" + std::to_string(n++)), joined);
        }
    }
    return 0;
}
