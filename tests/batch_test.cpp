/*
 * Runs the program in a scratch directory on lists of recordings and checks its exit status, its
 * output, its diagnostics and the files it leaves. Most tests start from the same small
 * recordings, write a list, and read the output tree back into a map from relative name to bytes,
 * so that two runs can be compared whole. That is how shards, numbers of jobs and skipping are
 * held against a plain run. The last test asks for the directory of an entry without running the
 * program.
 */
#include "file_descriptor.hpp"
#include "program_runner.hpp"
#include "recording_list.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Every regular file under `dir`, by its path relative to `dir`.
std::map<std::string, std::string> files_under(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    // A run that pictures nothing need not create its output directory; the empty map lets such a
    // case compare equal to an empty list of files, where the iterator below would throw.
    if (!std::filesystem::exists(dir)) {
        return files;
    }
    // The iterator gives entries in no specified order; the map sorts them by name, so results
    // compare equal whatever the file system's order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(dir).string()] = read_bytes(entry.path());
        }
    }
    return files;
}

// The names come out in the map's byte order, not the order of the list. Expected names in the
// tables below must therefore be sorted: "rec/a/x/..." stands before "rec/new\nline/..." even
// where the list has them the other way round.
std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.push_back(name);
    }
    return names;
}

// The two pictures of a four-second recording in steps of 2 under `prefix`,
// each path ended by `end`.
std::string two_pictures(const std::string& prefix, char end = '\n') {
    // `end` follows the second path too, so the results of two calls joined together are the whole
    // expected output of a two-recording run, with '\0' in place of '\n' under -z.
    return prefix + "/from_0000_to_0002.png" + end + prefix + "/from_0002_to_0004.png" + end;
}

// The same two names with no delimiter and already sorted, as names_of gives them.
std::vector<std::string> picture_files(const std::string& prefix) {
    return {prefix + "/from_0000_to_0002.png", prefix + "/from_0002_to_0004.png"};
}

// Recordings for the lists: nested, with a space and with a line break in
// their names, one that is no recording, and one whose name is all
// extension.
void write_recordings(const scratch_dir& dir) {
    std::filesystem::create_directories(dir / "rec/a");
    std::filesystem::create_directories(dir / "rec/b c");
    write_bytes(dir / "rec/a/x.wav", tone_wav(4000, 4.0, 300.0, false));
    // Half a second longer than two steps of 2: the rest is no whole window, so this recording
    // also gives just two pictures.
    write_bytes(dir / "rec/b c/y.wav", tone_wav(8000, 4.5, 900.0, true));
    write_bytes(dir / "rec/new\nline.wav", tone_wav(4000, 4.0, 1200.0, false));
    write_bytes(dir / "rec/broken.wav", "RIFF and then nothing of a recording");
    // Cutting the last extension off this name would leave "..", the parent of the output
    // directory.
    write_bytes(dir / "...wav", tone_wav(4000, 4.0, 500.0, false));
    // As the list argument "-" means standard input; as an entry inside a list it has to be an
    // ordinary file name.
    write_bytes(dir / "-", tone_wav(4000, 4.0, 600.0, false));
    // One channel, so that asking for channel 1 fails, channels being counted from 0. Its 16000
    // samples at 4000 a second last 4 s, so nothing but the channel stands in the way of picturing
    // it.
    write_bytes(dir / "rec/mono.wav",
                riff_wav({1, 1, 4000, 16}, pcm_bytes(std::vector<std::int64_t>(16000, 5), 16)));
}

// The cases share one set of recordings, and each is a whole run with its own list and options. A
// failing entry costs the run its status 0 but not the entries after it; a list that cannot be
// read as one ends the run where the trouble is met.
TEST(batch, pictures_each_listed_recording_into_its_own_directory_and_goes_on_past_failures) {
    scratch_dir dir;
    write_recordings(dir);
    // The case with an absolute path cuts this string by position. For "/t/rec/a/x.wav", 14
    // characters long, substr(0, 10) drops ".wav" and gives "/t/rec/a/x", which follows "out" in
    // the output; substr(1, 9) drops the leading '/' as well and gives "t/rec/a/x", the name below
    // the output directory.
    const std::string absolute = (dir / "rec/a/x.wav").string();
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> options;
        // 1 as soon as one entry or the list itself fails, even when other entries were pictured.
        int status;
        // Exact, in the order of the list, with the delimiter after every path.
        std::string out;
        std::vector<std::string> err_parts; // one diagnostic line each, in order
        // Sorted, and relative to the output directory, so without the "out/" that the paths in
        // `out` begin with.
        std::vector<std::string> files;
    } cases[] = {
        {"nested paths and a name with a space",
         "rec/a/x.wav\nrec/b c/y.wav\n",
         {},
         0,
         two_pictures("out/rec/a/x") + two_pictures("out/rec/b c/y"),
         {},
         {"rec/a/x/from_0000_to_0002.png", "rec/a/x/from_0002_to_0004.png",
          "rec/b c/y/from_0000_to_0002.png", "rec/b c/y/from_0002_to_0004.png"}},
        {"a name with a line break, NUL-terminated",
         "rec/new\nline.wav" + std::string(1, '\0') + "./rec/a/x.wav",
         {"-z"},
         0,
         two_pictures("out/rec/new\nline", '\0') + two_pictures("out/rec/a/x", '\0'),
         {},
         {"rec/a/x/from_0000_to_0002.png", "rec/a/x/from_0002_to_0004.png",
          "rec/new\nline/from_0000_to_0002.png", "rec/new\nline/from_0002_to_0004.png"}},
        {"a missing file, a broken recording and a '..' entry between good ones",
         "rec/a/x.wav\nrec/missing.wav\nrec/broken.wav\nrec/../rec/a/x.wav\nrec/b c/y.wav\n",
         {},
         1,
         two_pictures("out/rec/a/x") + two_pictures("out/rec/b c/y"),
         {"cannot read recording 'rec/missing.wav': No such file or directory",
          "cannot read recording 'rec/broken.wav'",
          "cannot picture 'rec/../rec/a/x.wav': its path has a '..' part"},
         {"rec/a/x/from_0000_to_0002.png", "rec/a/x/from_0002_to_0004.png",
          "rec/b c/y/from_0000_to_0002.png", "rec/b c/y/from_0002_to_0004.png"}},
        {"a name that is all extension stays inside the output directory",
         "...wav\n",
         {},
         0,
         two_pictures("out/...wav"),
         {},
         picture_files("...wav")},
        {"an absolute path, its leading '/' dropped",
         absolute + "\n",
         {},
         0,
         two_pictures("out" + absolute.substr(0, absolute.size() - 4)),
         {},
         picture_files(absolute.substr(1, absolute.size() - 5))},
        {"a setting one recording cannot be pictured with",
         "rec/mono.wav\nrec/a/x.wav\n",
         {"-c", "1"},
         1,
         two_pictures("out/rec/a/x"),
         {"cannot picture 'rec/mono.wav': channel 1 is not in the recording"},
         picture_files("rec/a/x")},
        {"a file named '-' is a file, not standard input",
         "-\n",
         {},
         0,
         two_pictures("out/-"),
         {},
         picture_files("-")},
        {"an empty list", "\n\n", {}, 0, "", {}, {}},
        {"a NUL-terminated list read as lines",
         "rec/a/x.wav" + std::string(1, '\0') + "rec/b c/y.wav" + std::string(1, '\0'),
         {},
         1,
         "",
         {"'list' is not a list of recordings: it holds NUL bytes, which no path does (a list "
          "whose entries end with NUL, as find -print0 writes them, is read with -z)"},
         {}},
        {"entries whose pictures would go to one directory",
         "rec/a/x.wav\nrec/a/x.aiff\nrec/a/x\n/rec/a/x.wav\n./rec/a//x.flac\nrec/b c/y.wav\n",
         {},
         1,
         two_pictures("out/rec/a/x") + two_pictures("out/rec/b c/y"),
         {"cannot picture 'rec/a/x.aiff': its pictures would go to 'rec/a/x', as those of "
          "'rec/a/x.wav' listed before it do",
          "cannot picture 'rec/a/x': its pictures would go to 'rec/a/x', as those of 'rec/a/x.wav'",
          "cannot picture '/rec/a/x.wav': its pictures would go to 'rec/a/x'",
          "cannot picture './rec/a//x.flac': its pictures would go to 'rec/a/x'"},
         {"rec/a/x/from_0000_to_0002.png", "rec/a/x/from_0002_to_0004.png",
          "rec/b c/y/from_0000_to_0002.png", "rec/b c/y/from_0002_to_0004.png"}},
        {"a list saved as UTF-8 with a byte-order mark",
         "\xef\xbb\xbfrec/a/x.wav\n",
         {},
         0,
         two_pictures("out/rec/a/x"),
         {},
         picture_files("rec/a/x")},
        {"a list with CRLF line ends, an empty line and a last line without one",
         "rec/a/x.wav\r\n\r\nrec/b c/y.wav\r",
         {},
         0,
         two_pictures("out/rec/a/x") + two_pictures("out/rec/b c/y"),
         {},
         {"rec/a/x/from_0000_to_0002.png", "rec/a/x/from_0002_to_0004.png",
          "rec/b c/y/from_0000_to_0002.png", "rec/b c/y/from_0002_to_0004.png"}},
        {"names with control characters, a CR not before a line end among them",
         "rec/\x1b[31mred\x7f.wav\nrec/tab\there.wav\nrec/a/x.wav\r\r\nrec/a\r/x.wav\n",
         {},
         1,
         "",
         {"cannot read recording 'rec/\\x1b[31mred\\x7f.wav': No such file or directory",
          "cannot read recording 'rec/tab\\there.wav': No such file or directory",
          "cannot read recording 'rec/a/x.wav\\r': No such file or directory",
          "cannot read recording 'rec/a\\r/x.wav': No such file or directory"},
         {}},
        {"a NUL-terminated list keeps a CR before its NUL",
         "rec/a/x.wav\r" + std::string(1, '\0') + "rec/b c/y.wav\r\n" + std::string(1, '\0'),
         {"-z"},
         1,
         "",
         {"cannot read recording 'rec/a/x.wav\\r': No such file or directory",
          "cannot read recording 'rec/b c/y.wav\\r\\n': No such file or directory"},
         {}},
        {"an entry as long as any path, its CR LF not counted, is tried and the list goes on",
         "rec/a/x.wav\n" + std::string(max_entry_length, 'a') + "\r\nrec/b c/y.wav\n",
         {},
         1,
         two_pictures("out/rec/a/x") + two_pictures("out/rec/b c/y"),
         {"File name too long"},
         {"rec/a/x/from_0000_to_0002.png", "rec/a/x/from_0002_to_0004.png",
          "rec/b c/y/from_0000_to_0002.png", "rec/b c/y/from_0002_to_0004.png"}},
        {"an entry one byte longer than any path ends the list",
         "rec/a/x.wav\n" + std::string(max_entry_length + 1, 'a') + "\nrec/b c/y.wav\n",
         {},
         1,
         two_pictures("out/rec/a/x"),
         {"cannot read the list of recordings 'list': its entry 2 is longer than 4096 bytes"},
         picture_files("rec/a/x")},
        {"an entry longer than any path ends the list",
         "rec/a/x.wav\n" + std::string(5000, 'a') + "\nrec/b c/y.wav\n",
         {},
         1,
         two_pictures("out/rec/a/x"),
         {"cannot read the list of recordings 'list': its entry 2 is longer than 4096 bytes"},
         picture_files("rec/a/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pictures left by the case before would otherwise be counted among this one's files.
        std::filesystem::remove_all(dir / "out");
        write_bytes(dir / "list", c.list);
        std::vector<std::string> args = {"--batch", "list", "2", "out", "--size", "8"};
        // The case's options go last, after the positional arguments, so the program has to accept
        // them there.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const program_result result = run_program(dir, args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        std::string err = result.err;
        // Takes one line off the front of `err` for each expected part. When the lines run out,
        // find gives npos, npos + 1 wraps to 0 and `line` is empty, so both expectations fail: a
        // missing diagnostic is noticed, not passed over.
        for (const auto& part : c.err_parts) {
            const std::string line = err.substr(0, err.find('\n') + 1);
            EXPECT_EQ(line.rfind("sonoslice: error: ", 0), 0u) << line;
            EXPECT_NE(line.find(part), std::string::npos) << line;
            err.erase(0, line.size());
        }
        // Silence is asked only of a run that succeeded and made pictures. A list without entries
        // also has status 0 but draws a warning, which the next test looks at.
        if (c.err_parts.empty() && c.status == 0 && !c.out.empty()) {
            EXPECT_EQ(err, "");
        }
        // Names only; that a batch makes the right bytes is checked against single runs further
        // down.
        EXPECT_EQ(names_of(files_under(dir / "out")), c.files);
    }
}

// Having nothing to picture is a warning with status 0, whereas a list that cannot be read is an
// error with status 1.
TEST(batch, says_why_a_recording_or_the_list_gives_nothing) {
    scratch_dir dir;
    write_recordings(dir);
    write_bytes(dir / "list", "rec/a/x.wav\nrec/b c/y.wav\n");
    // Starting at second 4 leaves nothing of the 4.0 s recording and 0.5 s of the 4.5 s one, less
    // than a window of 2 s. The two get different wording, and the warnings come in the order of
    // the list.
    const program_result late = run_program(dir, {"--batch", "list", "2", "out", "-s", "4"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, "");
    EXPECT_EQ(late.err,
              "sonoslice: warning: 'rec/a/x.wav': the recording lasts 4.00 s: it has nothing "
              "from second 4 on\n"
              "sonoslice: warning: 'rec/b c/y.wav': the recording lasts 4.50 s: no whole "
              "2-second window from second 4\n");

    write_bytes(dir / "empty", "");
    const program_result empty = run_program(dir, {"--batch", "empty", "2", "out"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "sonoslice: warning: the list 'empty' names no recording\n");
    EXPECT_TRUE(failed_with(run_program(dir, {"--batch", "nowhere", "2", "out"}), 1,
                            "cannot read the list of recordings 'nowhere': No such file or "
                            "directory"));
    EXPECT_TRUE(failed_with(run_program(dir, {"--batch", "rec", "2", "out"}), 1,
                            "cannot read the list of recordings 'rec': it is a directory"));
    if (::geteuid() != 0) { // root reads any file
        // Mode 0 takes the read permission from the owner too, so opening the list fails although
        // the file exists.
        write_bytes(dir / "secret", "rec/a/x.wav\n");
        ::chmod((dir / "secret").c_str(), 0);
        EXPECT_TRUE(failed_with(run_program(dir, {"--batch", "secret", "2", "out"}), 1,
                                "cannot read the list of recordings 'secret': Permission denied"));
    }
}

// N shards of one list picture, together, every entry exactly once, each
// shard the entries at its positions (empty lines not counted), whatever
// the number of shards.
TEST(batch, shards_of_a_list_picture_every_entry_exactly_once) {
    scratch_dir dir;
    write_recordings(dir);
    // A fifth entry, so that with three shards the second one has two entries to take.
    std::filesystem::copy_file(dir / "rec/a/x.wav", dir / "rec/a/z.wav");
    // With the empty lines left out the positions are 0 for x.wav, 1 for y.wav, 2 for "...wav", 3
    // for "-" and 4 for z.wav. Counting the empty lines would shift every entry after the first
    // and hand it to another shard.
    const std::string list = "rec/a/x.wav\n\nrec/b c/y.wav\n...wav\n\n-\nrec/a/z.wav\n";
    write_bytes(dir / "list", list);
    const program_result whole = run_program(dir, {"--batch", "list", "2", "all", "--size", "8"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto all = files_under(dir / "all");
    // Five recordings of two pictures each. Without this check, shards that made nothing could
    // agree with a whole run that made nothing.
    ASSERT_EQ(all.size(), 10u);
    // Two shards take positions 0, 2, 4 and 1, 3; five take one entry each; with seven, shards 5
    // and 6 get no entry and must still end with status 0.
    for (const int shard_num : {1, 2, 3, 5, 7}) {
        SCOPED_TRACE(shard_num);
        // The shards of one round write into the same directory, which has to start empty so that
        // files of the last round cannot hide a missing entry.
        std::filesystem::remove_all(dir / "sharded");
        std::string listed;
        for (int i = 0; i < shard_num; ++i) {
            const std::string shard = std::to_string(i) + "/" + std::to_string(shard_num);
            const program_result part = run_program(
                dir, {"--batch", "list", "2", "sharded", "--size", "8", "--shard", shard});
            EXPECT_EQ(part.status, 0) << part.err;
            listed += part.out;
        }
        // Compares names and bytes. A picture made by two shards would not show here, as the
        // second file replaces the first; the count of listed paths on the next line is what shows
        // it.
        EXPECT_EQ(files_under(dir / "sharded"), all);
        EXPECT_EQ(line_count(listed), all.size()); // no picture made twice
    }
    // Shard 1 of 3 takes the entries at positions 1 and 4: y.wav and z.wav.
    const program_result second =
        run_program(dir, {"--batch", "list", "2", "one", "--size", "8", "--shard", "1/3"});
    EXPECT_EQ(second.out, two_pictures("one/rec/b c/y") + two_pictures("one/rec/a/z"));
}

// Shards refuse, between them, exactly the entries one run over the whole
// list refuses for a folder another entry took before them, whichever
// shard each entry of a clashing pair falls to (fails when a shard compares
// only its own entries).
TEST(batch, shards_refuse_the_clashing_entries_one_run_refuses) {
    scratch_dir dir;
    write_recordings(dir);
    std::filesystem::copy_file(dir / "rec/a/x.wav", dir / "rec/a/x.aiff");
    std::filesystem::copy_file(dir / "rec/a/x.wav", dir / "rec/a/z.wav");
    // Entries 0, 2 and 5 all lead to rec/a/x, and entries 3 and 4 to rec/a/z once "./" and the
    // doubled '/' are dropped. The first of each group is pictured and the later ones, 2, 4 and 5,
    // are refused.
    write_bytes(dir / "list", "rec/a/x.wav\nrec/b c/y.wav\nrec/a/x.aiff\n./rec/a//z.wav\n"
                              "rec/a/z.flac\nrec/a/x\n");
    // Sorted, because joining the shards' diagnostics gives the order of the shards and not that
    // of the list. Repeated lines are kept, so an entry refused by two shards makes the comparison
    // fail.
    const auto refusals = [](const std::string& err) {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const program_result whole = run_program(dir, {"--batch", "list", "2", "all", "--size", "8"});
    ASSERT_EQ(whole.status, 1) << whole.err;
    ASSERT_EQ(refusals(whole.err).size(), 3u) << whole.err;
    // With two shards entry 2 sits beside entry 0, but 4 is parted from 3 and 5 from 0. With three
    // or four, no refused entry shares a shard with the one that took its folder, so each refusal
    // depends on knowing entries of other shards.
    for (const int shard_num : {2, 3, 4}) {
        SCOPED_TRACE(shard_num);
        // A directory for each number of shards, so none has to be emptied between rounds.
        const std::string out = "sharded" + std::to_string(shard_num);
        std::string err;
        for (int i = 0; i < shard_num; ++i) {
            const std::string shard = std::to_string(i) + "/" + std::to_string(shard_num);
            const program_result part =
                run_program(dir, {"--batch", "list", "2", out, "--size", "8", "--shard", shard});
            // A shard answers for its own entries only: one that refuses nothing ends with 0 even
            // when another shard of the same list fails.
            EXPECT_EQ(part.status, part.err.empty() ? 0 : 1) << part.err;
            err += part.err;
        }
        EXPECT_EQ(refusals(err), refusals(whole.err));
        EXPECT_EQ(names_of(files_under(dir / out)), names_of(files_under(dir / "all")));
    }
}

// A connection whose peer sent `bytes` and then reset it, as a list taken
// from the network may end: the reading end, whose reads give the bytes and
// then fail with ECONNRESET.
file_descriptor reset_connection(const std::string& bytes) {
    // Both ends are made in this one thread. The port stays 0 from the zeroed address, so the
    // system picks a free one, and getsockname writes it back into `address` for the connect
    // below.
    const file_descriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (::bind(listener.fd, any, size) != 0 || ::listen(listener.fd, 1) != 0 ||
        ::getsockname(listener.fd, any, &size) != 0) {
        throw std::runtime_error("no loopback socket");
    }
    // The kernel completes the connection through the listener's backlog, so connect returns
    // before accept is called and no second thread is needed.
    file_descriptor reader(::socket(AF_INET, SOCK_STREAM, 0));
    if (::connect(reader.fd, any, size) != 0) {
        throw std::runtime_error("no loopback connection");
    }
    const file_descriptor writer(::accept(listener.fd, nullptr, nullptr));
    if (::send(writer.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot send on the loopback connection");
    }
    // Reset only once every byte has arrived: a reset drops what is unsent.
    std::string arrived(bytes.size(), '\0');
    // MSG_PEEK looks at the bytes without taking them, so they are all still there for the program
    // to read. It may see only part of them, hence the wait until the count reaches the full size.
    while (::recv(reader.fd, arrived.data(), arrived.size(), MSG_PEEK) <
           static_cast<ssize_t>(bytes.size())) {
        ::usleep(1000);
    }
    // Lingering switched on with a time of 0 makes close send a reset in place of the usual
    // orderly end. With an orderly end the reader would see a plain end of file, and the cut entry
    // would look like a last line without its line end.
    const linger at_once{1, 0};
    ::setsockopt(writer.fd, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    // The writer is closed as it goes out of scope here, and that sends the reset; the reader is
    // handed to the caller still open.
    return reader;
}

// A list whose reading fails is not taken as ended: the failure is reported
// with the system's reason, status 1, after the entries read before it.
TEST(batch, reports_a_list_whose_reading_fails_after_picturing_what_came_before) {
    scratch_dir dir;
    write_recordings(dir);
    // Run with and without -z, as the failure must be told from the end of the list with either
    // delimiter. The empty string stands for no option and is not passed on, since it would count
    // as an argument.
    for (const char* end : {"-z", ""}) {
        std::vector<std::string> args = {"--batch", "-", "2", "out", "--size", "8"};
        if (end[0] != '\0') {
            args.push_back(end);
        }
        SCOPED_TRACE(end);
        // A directory can be opened for reading as standard input, but the first read from it
        // fails, so no entry comes before the error.
        EXPECT_TRUE(failed_with(run_program(dir, args, "", "exec <rec"), 1,
                                "cannot read the list of recordings '-': Is a directory"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/rec"));
    }

    // Two whole entries, then "rec/mo" with no line end. At an ordinary end of file it would count
    // as a last entry; after a failed read it may be half a name, so it must be neither tried nor
    // named in a diagnostic.
    const file_descriptor list = reset_connection("rec/a/x.wav\nrec/b c/y.wav\nrec/mo");
    // The shell makes the socket the program's standard input, under the number it has in this
    // process.
    const program_result reset = run_program(dir, {"--batch", "-", "2", "out", "--size", "8"}, "",
                                             "exec <&" + std::to_string(list.fd));
    EXPECT_EQ(reset.status, 1);
    EXPECT_EQ(reset.out, two_pictures("out/rec/a/x") + two_pictures("out/rec/b c/y"));
    EXPECT_EQ(reset.err,
              "sonoslice: error: cannot read the list of recordings '-': Connection reset by "
              "peer\n");
    EXPECT_EQ(files_under(dir / "out").size(), 4u); // nothing of the entry cut short
}

// A recording given as a list is refused in one line that says how to
// picture it, before any entry is tried, from a file or standard input,
// whatever the delimiter; a list whose first path merely begins as a
// container's tag is still a list, and one saved as UTF-16 is refused as
// such (fails when a recording's bytes are split into entries, a list is
// judged by its first four letters, or UTF-16 is taken for MP3).
TEST(batch, refuses_a_recording_given_as_its_list_in_one_line) {
    // The recordings here are given in place of the list, so the answer has to come from the first
    // bytes of the input. In each refused case the output directory must hold no file, which shows
    // that no entry was pictured first.
    scratch_dir dir;
    write_bytes(dir / "rec.wav", tone_wav(4000, 4.0, 300.0, false));
    write_bytes(dir / "rec.flac", libsndfile_bytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 16,
                                                   std::vector<std::int64_t>(16000, 100)));
    write_bytes(dir / "rec.mp3", compressed_bytes(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1,
                                                  8000, std::vector<float>(16000, 0.25F)));
    const struct {
        // The first is what is given as the list; any others are options, put after the output
        // directory.
        std::vector<std::string> args;
        std::string input; // piped to standard input
        std::string refusal;
    } refused[] = {
        {{"rec.wav"}, "", "'rec.wav' is a recording (WAV)"},
        {{"rec.wav", "-z"}, "", "'rec.wav' is a recording (WAV)"},
        {{"rec.flac"}, "", "'rec.flac' is a recording (FLAC)"},
        {{"rec.mp3"}, "", "'rec.mp3' is a recording (MPEG audio (MP3))"},
        {{"-"}, "cat rec.wav", "'-' is a recording (WAV)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = {"--batch", c.args[0], "2", "out"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const program_result result = run_program(dir, args, "", "", c.input);
        EXPECT_TRUE(failed_with(result, 1,
                                c.refusal + ", not a list of recordings: to picture it, leave "
                                            "out --batch"));
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(files_under(dir / "out").empty());
    }
    // Other binary bytes, and a recording the program does not decode, are
    // refused in one line too, saying what to do.
    write_bytes(dir / "archive.tar", "rec.wav" + std::string(100, '\0') +
                                         "0000644\n\x01\x02\n\xff\n" + std::string(400, '\n'));
    // The length 4 is spelled out because the literal starts with a NUL: built without it, the
    // string would end before its first byte.
    write_bytes(dir / "rec.m4a", std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(40, '\0'));
    const struct {
        const char* list;
        const char* refusal;
    } binary[] = {
        {"archive.tar", "'archive.tar' is not a list of recordings: it holds NUL bytes"},
        {"rec.m4a",
         "'rec.m4a' is a recording (MPEG-4 audio (AAC, M4A)), not a list of recordings: MPEG-4 "
         "audio (AAC, M4A) is lossy audio it does not decode: decode it to WAV"},
    };
    for (const auto& c : binary) {
        SCOPED_TRACE(c.list);
        const program_result result = run_program(dir, {"--batch", c.list, "2", "out"});
        EXPECT_TRUE(failed_with(result, 1, c.refusal));
        EXPECT_TRUE(files_under(dir / "out").empty());
    }
    // A list saved as UTF-16 is refused as such, not as an MP3 frame's sync
    // or as entries of stray bytes.
    for (const bool little : {true, false}) {
        // The byte-order mark comes first, FF FE for little-endian text and FE FF for big-endian.
        // Its FF followed by a byte with its top three bits set also passes for the sync of an
        // MPEG audio frame.
        std::string utf16 = little ? "\xff\xfe" : "\xfe\xff";
        for (const char c : std::string("rec.wav\n")) {
            // An ASCII character takes two bytes, the zero one last in little-endian order: 'r' is
            // 72 00, or 00 72 in big-endian. The text is thus full of NUL bytes, and the message
            // expected below needs UTF-16 to be told before those are complained of.
            utf16 += little ? std::string{c, '\0'} : std::string{'\0', c};
        }
        write_bytes(dir / "list16", utf16);
        SCOPED_TRACE(little);
        const program_result result = run_program(dir, {"--batch", "list16", "2", "out"});
        EXPECT_TRUE(failed_with(result, 1,
                                "'list16' is UTF-16 text: save the list of "
                                "recordings as UTF-8, one path a line"));
        EXPECT_TRUE(files_under(dir / "out").empty());
    }
    // As the first bytes of a list these names match how CAF, ID3-tagged, Ogg and FLAC files
    // begin, yet each is the path of a WAV file that has to be pictured, two pictures for its 4 s.
    for (const char* name : {"caffeine.wav", "ID3.wav", "OggS.wav", "fLaC.wav"}) {
        SCOPED_TRACE(name);
        write_bytes(dir / name, tone_wav(4000, 4.0, 300.0, false));
        write_bytes(dir / "list", std::string(name) + "\n");
        const program_result result =
            run_program(dir, {"--batch", "list", "2", "out", "--size", "8"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(line_count(result.out), 2U);
    }
}

// The list has y.wav before x.wav, so the expected output also shows that pictures are listed in
// the order of the list and not by name.
TEST(batch, reads_its_list_from_standard_input) {
    scratch_dir dir;
    write_recordings(dir);
    const program_result result = run_program(dir, {"--batch", "-", "2", "out", "--size", "8"}, "",
                                              "", "printf 'rec/b c/y.wav\\nrec/a/x.wav\\n'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, two_pictures("out/rec/b c/y") + two_pictures("out/rec/a/x"));
}

TEST(batch, gives_the_pictures_single_runs_give_whatever_the_jobs) {
    scratch_dir dir;
    write_recordings(dir);
    // A stream-like file whose sizes a streaming writer left as placeholders,
    // and a recording too short for a window, among the others.
    std::string placeholder = tone_wav(8000, 4.0, 700.0, false);
    // Bytes 4 to 7 are the RIFF size and bytes 40 to 43 the size of the data chunk in a header of
    // 44 bytes. With the largest 32-bit value in both, the length has to come from the bytes that
    // are really there.
    placeholder.replace(4, 4, le32(0xFFFFFFFF));
    placeholder.replace(40, 4, le32(0xFFFFFFFF));
    write_bytes(dir / "rec/stream.wav", placeholder);
    write_bytes(dir / "rec/short.wav", tone_wav(4000, 0.5, 300.0, false));
    const std::vector<std::string> recordings = {"rec/a/x.wav", "rec/short.wav", "rec/stream.wav",
                                                 "rec/b c/y.wav"};
    std::map<std::string, std::string> single;
    for (const auto& path : recordings) {
        // Dropping the 4 characters of ".wav" turns "rec/a/x.wav" into "rec/a/x", the directory a
        // batch gives that entry. The two trees then have the same relative names and can be
        // compared as maps.
        const std::string stem = path.substr(0, path.size() - 4);
        const program_result result =
            run_program(dir, {path, "1", "single/" + stem, "--size", "40"});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    single = files_under(dir / "single");
    // In steps of 1 the 4 s recordings give four pictures each, the 4.5 s one four as well, and
    // the one of 0.5 s none, which is no failure.
    ASSERT_EQ(single.size(), 4u + 0u + 4u + 4u);
    std::string list;
    for (const auto& path : recordings) {
        list += path + "\n";
    }
    write_bytes(dir / "list", list);
    // One job, fewer jobs than the four recordings, and more jobs than recordings.
    for (const char* jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(jobs);
        std::filesystem::remove_all(dir / "batch");
        const program_result result =
            run_program(dir, {"--batch", "list", "1", "batch", "--size", "40", "-j", jobs});
        EXPECT_EQ(result.status, 0) << result.err;
        // The files alone would not show a path listed twice or left out, so the listed lines are
        // counted too.
        EXPECT_EQ(line_count(result.out), 12u);
        EXPECT_TRUE(files_under(dir / "batch") == single);
    }
}

// The identity of each picture file: a file made again has another.
std::map<std::string, std::pair<ino_t, std::int64_t>> identities(const std::filesystem::path& dir) {
    // Stands apart from the contents, since a picture made again has the same bytes as before and
    // files_under could not tell the two.
    std::map<std::string, std::pair<ino_t, std::int64_t>> found;
    for (const auto& [name, bytes] : files_under(dir)) {
        struct stat status {};
        ::stat((dir / name).c_str(), &status);
        // The inode changes when a new file takes the name, the time when the old one is written
        // over. Both parts of the time go into one count of nanoseconds: 2 s and 5 ns make
        // 2000000005.
        found[name] = {status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_nsec) +
                                          1000000000LL * status.st_mtim.tv_sec};
    }
    return found;
}

// Each case makes all pictures, removes one and runs again with -k. The other picture of the same
// recording stays, so neither an existing directory nor one finished picture may make the program
// skip the whole recording.
TEST(skip_existing, lists_every_picture_and_makes_only_the_missing_ones) {
    scratch_dir dir;
    write_recordings(dir);
    write_bytes(dir / "list", "rec/a/x.wav\nrec/b c/y.wav\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Relative to "out". A single recording writes straight into that directory, so its name
        // has no folder; a batch adds one for each entry.
        std::string removed; // the one picture removed before running again
    } cases[] = {
        {"one recording", {"rec/a/x.wav", "2", "out", "--size", "8"}, "from_0002_to_0004.png"},
        {"a batch",
         {"--batch", "list", "2", "out", "--size", "8"},
         "rec/b c/y/from_0000_to_0002.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "out");
        const program_result first = run_program(dir, c.args);
        ASSERT_EQ(first.status, 0) << first.err;
        const auto whole = files_under(dir / "out");
        auto before = identities(dir / "out");
        std::filesystem::remove(dir / "out" / c.removed);
        // The removed picture is left out of both sides, as it is bound to come back with another
        // identity.
        before.erase(c.removed);

        std::vector<std::string> again = c.args;
        again.push_back("-k");
        const program_result second = run_program(dir, again);
        EXPECT_EQ(second.status, 0) << second.err;
        // Skipped pictures are listed like new ones, so whoever reads the output gets the full set
        // from either run.
        EXPECT_EQ(second.out, first.out);
        EXPECT_TRUE(files_under(dir / "out") == whole);
        auto after = identities(dir / "out");
        after.erase(c.removed);
        // Equal inode and time for every picture that was left in place: it was neither replaced
        // nor written over.
        EXPECT_EQ(after, before);
    }
}

// Leading and doubled '/' and "." parts are dropped, and only the last extension goes, so
// "x.tar.wav" gives "x.tar" and the dot in "rec.d/x" is left alone. A name that is all extension
// is kept whole: cut, "..wav" would become "." and "...wav" would become "..". An entry with a
// ".." part, or with no file name at its end, is refused.
TEST(recording_list, names_the_directory_of_each_entry_or_refuses_it) {
    const struct {
        const char* entry;
        const char* dir; // nullptr: refused
    } cases[] = {
        {"rec/a/x.wav", "rec/a/x"},
        {"/data/rec/x.flac", "data/rec/x"},
        {"//data/./rec//x.wav", "data/rec/x"},
        {"x", "x"},
        {"x.tar.wav", "x.tar"},
        {"rec.d/x", "rec.d/x"},
        {".wav", ".wav"},
        {"..wav", "..wav"},
        {"...wav", "...wav"},
        {"rec/../x.wav", nullptr},
        {"../x.wav", nullptr},
        {"rec/..", nullptr},
        {"rec/", nullptr},
        {"/", nullptr},
        {".", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Told apart before the call, as a null pointer cannot be compared with the returned name.
        if (c.dir == nullptr) {
            EXPECT_THROW(images_dir_of(c.entry), std::runtime_error);
        } else {
            EXPECT_EQ(images_dir_of(c.entry), c.dir);
        }
    }
}

} // namespace
