/*
 * Checks how finished images reach their place on disk, and how leftovers of interrupted runs are
 * cleared. Each test works in its own scratch directory and compares the complete listing
 * afterwards, so a stray temporary file fails it as surely as wrong contents do. Temporary names
 * carry the host and process id; the tests forge such names to play the part of other runs.
 */
#include "image_file.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(image_file, replaces_an_existing_file_and_leaves_no_temporary_file) {
    scratch_dir dir;
    const auto path = (dir / "p.png").string();
    write_bytes(path, "an older, longer image");
    replace_file(path, {'n', 'e', 'w'});
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"p.png"});
}

TEST(image_file, steps_around_a_temporary_name_already_taken) {
    scratch_dir dir;
    const std::string stale = temporary_name("p.png", 0); // a killed run's, with our pid
    write_bytes(dir / stale, "stale");
    replace_file((dir / "p.png").string(), {'x'});
    EXPECT_EQ(read_bytes(dir / "p.png"), "x");
    EXPECT_EQ(read_bytes(dir / stale), "stale");
    EXPECT_EQ(directory_names(dir.path).size(), 2u);
}

TEST(image_file, a_failed_write_names_the_file_and_leaves_nothing_behind) {
    scratch_dir dir;
    std::filesystem::create_directory(dir / "taken.png"); // rename cannot replace a directory
    // Two different failures: the first path is occupied by a directory, the second lies in a
    // directory that does not exist.
    const std::string failures[] = {(dir / "taken.png").string(),
                                    (dir / "missing_dir" / "p.png").string()};
    for (const auto& path : failures) {
        try {
            replace_file(path, {'x'});
            ADD_FAILURE() << "wrote " << path;
        } catch (const image_write_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "taken.png"));
}

TEST(image_file, removes_only_what_dead_runs_of_this_host_left_behind) {
    scratch_dir dir;
    // The child exits at once and is then reaped. Without the waitpid it would remain a zombie,
    // whose pid still counts as existing.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0); // a pid that no longer runs
    // A name of this host with the pid replaced by the dead one.
    std::string dead_name = temporary_name("from_0000_to_0003.png", 0);
    const std::string own_pid = "." + std::to_string(::getpid()) + ".tmp";
    dead_name.replace(dead_name.size() - own_pid.size(), own_pid.size(),
                      "." + std::to_string(child) + ".tmp");
    std::string dead_retry_name = dead_name;
    // Inserting before the four characters of ".tmp" gives a name ending in "-2.tmp", which must
    // be removed as well.
    dead_retry_name.insert(dead_retry_name.size() - 4, "-2");
    const std::string names[] = {
        dead_name,
        dead_retry_name,
        temporary_name("from_0003_to_0006.png", 0), // this run: alive
        ".from_0006_to_0009.png.otherhost." + std::to_string(child) + ".tmp",
        ".from_0006_to_0009.png.notes.tmp", // not ours
        "from_0000_to_0003.png",
    };
    for (const auto& name : names) {
        write_bytes(dir / name, "x");
    }
    remove_stale_temporary_files(dir.path.string());
    // The first two names are the dead run's and must go; the other four must stay. The order of
    // names therefore matters here.
    std::vector<std::string> expected(std::begin(names) + 2, std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory_names(dir.path), expected);
}

} // namespace
