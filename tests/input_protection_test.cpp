// No output of a run may take the place of a file the run reads (the
// recording under a name an output will have, or a batch's list), nor of
// any recording.

#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

// Each row sets one output name on top of an input, directly or through a hard link. The run must
// fail with the row's message, leave the input's bytes as they were, and still make an output that
// does not collide.
TEST(input_protection, no_output_replaces_the_recording_or_list_it_comes_from) {
    // Two seconds long, so a step of 1 gives two outputs per recording: one can collide while the
    // other shows that the run carried on.
    const std::string recording = tone_wav(4000, 2.0, 300.0, false);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* input;      // the file that must survive
        // A hard link shares the file but not the name, so comparing paths would not reveal that
        // the output and the input are the same.
        const char* also_named; // a hard link to it, or "" (none)
        const char* message;    // in the one diagnostic
        const char* still_made; // an output made all the same, or ""
    } cases[] = {
        {"page over the recording",
         {"--index", "index.html", "1"},
         "index.html",
         "",
         "cannot write page 'index.html': it would replace the recording 'index.html'",
         "from_0001_to_0002.png"},
        {"array over the recording",
         {"--format", "npy", "from_0000_to_0001.npy", "1"},
         "from_0000_to_0001.npy",
         "",
         "cannot write array 'from_0000_to_0001.npy': it would replace the recording "
         "'from_0000_to_0001.npy'",
         "from_0001_to_0002.npy"},
        {"picture over a hard link of the recording",
         {"rec.wav", "1"},
         "rec.wav",
         "from_0001_to_0002.png",
         "cannot write picture 'from_0001_to_0002.png': it would replace the recording 'rec.wav'",
         "from_0000_to_0001.png"},
        {"picture over the recording from standard input",
         {"-", "1"},
         "from_0000_to_0001.png",
         "",
         "it would replace the recording on standard input",
         "from_0001_to_0002.png"},
        {"top page over the list",
         {"--batch", "index.html", "1", ".", "--index"},
         "index.html",
         "",
         "cannot write page './index.html': it would replace the list 'index.html'",
         "list/from_0000_to_0001.png"},
        {"batch picture over a hard link of its entry",
         {"--batch", "list.txt", "1", "out"},
         "rec.wav",
         "out/rec/from_0001_to_0002.png",
         "cannot write picture 'out/rec/from_0001_to_0002.png': it would replace the recording "
         "'rec.wav'",
         "out/rec/from_0000_to_0001.png"},
        {"top page over a hard link of an entry",
         {"--batch", "list.txt", "1", "out", "--index"},
         "rec.wav",
         "out/index.html",
         "cannot write page 'out/index.html': it would replace the recording 'rec.wav'",
         "out/rec/from_0000_to_0001.png"},
        {"a share's top page over a hard link of an entry",
         {"--batch", "list.txt", "1", "out", "--index", "--shard", "0/2"},
         "rec.wav",
         "out/index-0-of-2.html",
         "cannot write page 'out/index-0-of-2.html': it would replace the recording 'rec.wav'",
         "out/rec/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const std::string input = c.input;
        // In batch rows the input may be the list itself or a recording named in it, so the files
        // are set up differently from a single run.
        const bool is_list = c.args[0] == "--batch";
        if (is_list) {
            write_bytes(dir / "rec.wav", recording);
            // Read only by the row whose list is index.html. Its pictures go to "list/", named
            // after this file.
            write_bytes(dir / "list.wav", recording);
            write_bytes(dir / "list.txt", "rec.wav\n");
            // This is a list, not a page, despite its name: the run reads it, and with --index its
            // top page would be written to the same path.
            write_bytes(dir / "index.html", "list.wav\n");
        } else {
            write_bytes(dir / input, recording);
        }
        // Read back from disk because the input is a recording in some rows and a list in others.
        const std::string kept = read_bytes(dir / input);
        if (*c.also_named != '\0') {
            // The link may lie in an output directory such as out/rec, which the run has not made
            // yet.
            std::filesystem::create_directories((dir / c.also_named).parent_path());
            std::filesystem::create_hard_link(dir / input, dir / c.also_named);
        }
        // With a redirection, descriptor 0 is the file itself, so the program can tell that an
        // output would replace it. A pipe would carry the bytes without saying where they came
        // from.
        const bool from_standard_input = c.args[0] == "-";
        // Standard input redirected from the file itself, not piped.
        const program_result result =
            run_program(dir, c.args, "", from_standard_input ? "exec <" + input : "");
        EXPECT_TRUE(failed_with(result, 1, c.message)) << result.err;
        EXPECT_EQ(read_bytes(dir / input), kept);
        // One refused output must not cost the others: a page refused at the end leaves the
        // pictures, and a refused picture leaves its neighbour.
        EXPECT_TRUE(std::filesystem::exists(dir / c.still_made));
    }
}

// A recording is told by its leading bytes wherever it stands, whatever it
// is called and whether or not it is listed (a batch's later entry is not
// read yet when an earlier one's pictures are written): no output of any
// kind takes its place.
TEST(input_protection, no_output_replaces_a_recording_found_under_its_name) {
    // Used both as the recording each run reads and, in several rows, as the one standing in the
    // way. At 2 s it gives the outputs 0000 to 0001 and 0001 to 0002.
    const std::string wav = tone_wav(4000, 2.0, 300.0, false);
    // 16000 samples at 8000 Hz, again 2 s. The content does not matter, as the Ogg and MP3 files
    // made from it are only there to be recognised.
    const std::vector<float> quiet(16000, 0.25F);
    const std::string ogg = compressed_bytes(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, quiet);
    const std::string mp3 =
        compressed_bytes(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, quiet);
    const std::string flac = libsndfile_bytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 16,
                                              std::vector<std::int64_t>(16000, 100));
    // In the two batch rows both listed files are recordings, and the pictures of x.wav go to
    // "x/", where the other one stands. The order of the list is swapped between them: the file
    // must survive whether its own turn is still to come or already over.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* list;       // written to "list" when not empty
        // The path is one the run would choose for an output, so the recording has an extension
        // such as .png, .npy or .json that says nothing of its content.
        const char* standing;   // the recording that must survive
        std::string bytes;      // its bytes
        // Names the kind of recording found, so a row also checks that the format was told
        // correctly from its bytes.
        const char* message;    // in the one diagnostic
        // Empty only in the metadata row, where the refusal covers the whole recording and no
        // picture is expected.
        const char* still_made; // an output made all the same, or ""
    } cases[] = {
        {"a batch picture over a recording listed after it",
         {"--batch", "list", "1", "."},
         "x.wav\nx/from_0000_to_0001.png\n",
         "x/from_0000_to_0001.png",
         wav,
         "cannot write picture './x/from_0000_to_0001.png': it would replace the WAV recording of "
         "that name",
         "x/from_0000_to_0001/from_0001_to_0002.png"},
        {"a batch picture over a recording listed before it",
         {"--batch", "list", "1", "."},
         "x/from_0000_to_0001.png\nx.wav\n",
         "x/from_0000_to_0001.png",
         wav,
         "cannot write picture './x/from_0000_to_0001.png': it would replace the WAV recording of "
         "that name",
         "x/from_0001_to_0002.png"},
        {"a picture over an unlisted Ogg recording",
         {"x.wav", "1", "out"},
         "",
         "out/from_0001_to_0002.png",
         ogg,
         "cannot write picture 'out/from_0001_to_0002.png': it would replace the Ogg (Vorbis or "
         "Opus) recording of that name",
         "out/from_0000_to_0001.png"},
        {"an array over an MP3 recording",
         {"x.wav", "1", "out", "--format", "npy"},
         "",
         "out/from_0000_to_0001.npy",
         mp3,
         "cannot write array 'out/from_0000_to_0001.npy': it would replace the MPEG audio (MP3) "
         "recording of that name",
         "out/from_0001_to_0002.npy"},
        {"metadata over a FLAC recording",
         {"x.wav", "1", "out", "--metadata"},
         "",
         "out/metadata.json",
         flac,
         "cannot write metadata 'out/metadata.json': it would replace the FLAC recording of that "
         "name",
         ""}, // the recording is refused, as when its metadata cannot be written
        {"a page over a recording",
         {"x.wav", "1", "out", "--index"},
         "",
         "out/index.html",
         wav,
         "cannot write page 'out/index.html': it would replace the WAV recording of that name",
         "out/from_0001_to_0002.png"},
        {"a long-term picture over a recording",
         {"x.wav", "1", "out", "--long-term", "0.5", "--metadata"},
         "",
         "out/from_0000_to_0001.png",
         wav,
         "cannot write picture 'out/from_0000_to_0001.png': it would replace the WAV recording of "
         "that name",
         "out/from_0001_to_0002.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_bytes(dir / "x.wav", wav);
        // Only the batch rows have a list; the others name x.wav on the command line.
        if (*c.list != '\0') {
            write_bytes(dir / "list", c.list);
        }
        // The output directory thus exists before the run and already holds the recording, as if
        // an earlier run or a user had put it there.
        std::filesystem::create_directories((dir / c.standing).parent_path());
        write_bytes(dir / c.standing, c.bytes);
        const program_result result = run_program(dir, c.args);
        EXPECT_TRUE(failed_with(result, 1, c.message)) << result.err;
        // The whole content is compared, so a file cut short or partly overwritten fails as well
        // as one replaced.
        EXPECT_EQ(read_bytes(dir / c.standing), c.bytes);
        // The empty string has to be tested first: joined to the directory it would name the
        // directory itself, which exists whatever the run did.
        EXPECT_TRUE(*c.still_made == '\0' || std::filesystem::exists(dir / c.still_made));
    }
}

} // namespace
