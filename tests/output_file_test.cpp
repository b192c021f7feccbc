#include "output_file.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// The seam through which a test sees the writer's lock as the rename finds
// it: renameat is interposed for this whole test program and, once armed,
// tries the lock on the file about to be renamed from a descriptor of its
// own, as a cleaning run would.
namespace {
std::atomic<bool> rename_watched{false};
std::atomic<int> renames_seen_locked{0};
std::atomic<int> renames_seen_unlocked{0};
} // namespace

extern "C" int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
    using real_renameat = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<real_renameat>(::dlsym(RTLD_NEXT, "renameat"));
    if (rename_watched) {
        const int fd = ::openat(old_dir, old_name, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ++(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? renames_seen_unlocked : renames_seen_locked);
            ::close(fd);
        }
    }
    return real(old_dir, old_name, new_dir, new_name);
}

namespace {

TEST(output_file, replaces_an_existing_file_and_leaves_no_temporary_file) {
    scratch_dir dir;
    const auto path = (dir / "p.png").string();
    write_bytes(path, "an older, longer image");
    replace_file(path, {'n', 'e', 'w'});
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"p.png"});
}

TEST(output_file, steps_around_a_temporary_name_already_taken) {
    scratch_dir dir;
    const std::string stale = temporary_name("p.png", 0); // a killed run's, with our pid
    write_bytes(dir / stale, "stale");
    replace_file((dir / "p.png").string(), {'x'});
    EXPECT_EQ(read_bytes(dir / "p.png"), "x");
    EXPECT_EQ(read_bytes(dir / stale), "stale");
    EXPECT_EQ(directory_names(dir.path).size(), 2u);
}

TEST(output_file, a_failed_write_names_the_file_and_leaves_nothing_behind) {
    scratch_dir dir;
    std::filesystem::create_directory(dir / "taken.png"); // rename cannot replace a directory
    const std::string failures[] = {(dir / "taken.png").string(),
                                    (dir / "missing_dir" / "p.png").string()};
    for (const auto& path : failures) {
        try {
            replace_file(path, {'x'});
            ADD_FAILURE() << "wrote " << path;
        } catch (const file_write_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "taken.png"));
}

// A temporary name of this host for `name`, with the pid of another process.
std::string name_of_pid(const std::string& name, long pid) {
    std::string other = temporary_name(name, 0);
    const std::string own_pid = "." + std::to_string(::getpid()) + ".tmp";
    other.replace(other.size() - own_pid.size(), own_pid.size(),
                  "." + std::to_string(pid) + ".tmp");
    return other;
}

// Holds an exclusive lock on `path` as a writer does, while it lives.
struct held_lock {
    explicit held_lock(const std::filesystem::path& path)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    ~held_lock() { ::close(fd); }
    int fd;
};

TEST(output_file, removes_only_what_no_live_writer_of_this_host_holds) {
    scratch_dir dir;
    const std::string unlocked = name_of_pid("from_0000_to_0003.png", 999999999);
    std::string unlocked_retry = unlocked;
    unlocked_retry.insert(unlocked_retry.size() - 4, "-2");
    const std::string names[] = {
        unlocked,
        unlocked_retry,
        name_of_pid("index.html", 999999999),             // an overview page's
        name_of_pid("index-3-of-16.html", 999999999),     // a batch share's top page's
        name_of_pid("metadata.json", 999999999),          // a metadata file's
        name_of_pid("from_0003_to_0006.png", 999999999),  // locked: a writer is alive
        temporary_name("from_0006_to_0009.png", 0),       // locked: this process writing
        ".from_0006_to_0009.png.otherhost.999999999.tmp", // another host's
        ".from_0006_to_0009.png.notes.tmp",               // not ours
        ".index.html.notes.tmp",                          // not ours
        name_of_pid("index-notes.html", 999999999),       // not ours
        ".metadata.json.notes.tmp",                       // not ours
        "from_0000_to_0003.png",
        "metadata.json",
    };
    for (const auto& name : names) {
        write_bytes(dir / name, "x");
    }
    const held_lock live_writer(dir / names[5]);
    const held_lock this_writer(dir / names[6]);
    remove_stale_temporary_files(dir.path.string());
    std::vector<std::string> expected(std::begin(names) + 5, std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory_names(dir.path), expected);
}

// Containers sharing a volume share a host name but not PIDs: a writer in
// another PID namespace is alive though its pid means nothing here.
TEST(output_file, a_writer_in_another_pid_namespace_keeps_its_temporary_file) {
    scratch_dir dir;
    // Its pid means nothing here: no process of this namespace has it.
    const std::string name = name_of_pid("from_0000_to_0003.png", 999999998);
    write_bytes(dir / name, "x");
    const std::string locked = (dir / "locked").string();
    const std::string command = "unshare -p -f --kill-child --mount-proc flock -o " +
                                (dir / name).string() + " sh -c 'touch " + locked +
                                "; sleep 30' >/dev/null 2>&1 & echo $! >" +
                                (dir / "helper.pid").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const pid_t helper = std::stoi(read_bytes(dir / "helper.pid"));
    for (int i = 0; i < 200 && !std::filesystem::exists(locked); ++i) {
        ::usleep(10000);
    }
    if (!std::filesystem::exists(locked)) {
        ::kill(helper, SIGKILL);
        GTEST_SKIP() << "unshare -p is not permitted here: no second PID namespace";
    }
    remove_stale_temporary_files(dir.path.string());
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << "removed while its writer lived";
    // The namespace, and with it the lock, ends with the helper.
    ::kill(helper, SIGKILL);
    for (int i = 0; i < 200; ++i) {
        remove_stale_temporary_files(dir.path.string());
        if (!std::filesystem::exists(dir / name)) {
            break;
        }
        ::usleep(10000);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << "kept after its writer ended";
}

TEST(output_file, a_final_path_that_fits_is_written_whatever_the_temporary_name_adds) {
    scratch_dir dir;
    // Nested so that the final path is a few bytes short of PATH_MAX.
    std::filesystem::path deep = dir.path;
    const std::string image = "from_0000_to_0003.png";
    while (deep.string().size() + 1 + image.size() < PATH_MAX - 1 - 200) {
        deep /= std::string(200, 'd');
    }
    deep /= std::string(PATH_MAX - 2 - image.size() - deep.string().size() - 2, 'e');
    std::filesystem::create_directories(deep);
    const std::string path = (deep / image).string();
    ASSERT_EQ(path.size(), static_cast<std::size_t>(PATH_MAX - 2));
    replace_file(path, {'x'});
    EXPECT_EQ(read_bytes(path), "x");
}

TEST(output_file, is_written_where_there_is_no_proc) {
    // A child in a mount namespace of its own, with an empty /proc over the
    // real one, as in a chroot or a bare container.
    scratch_dir dir;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            ::_exit(77);
        }
        if (::access("/proc/self/fd", F_OK) == 0) {
            ::_exit(3);
        }
        try {
            replace_file((dir / "p.png").string(), {'x'});
        } catch (const file_write_error&) {
            ::_exit(4);
        }
        ::_exit(read_bytes(dir / "p.png") == "x" && directory_names(dir.path).size() == 1 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace of our own here (needs root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: not written; 5: wrong files";
}

TEST(output_file, the_temporary_file_is_still_locked_when_it_is_renamed) {
    // Unlocked any earlier, a cleaning run could remove it before the rename.
    scratch_dir dir;
    rename_watched = true;
    replace_file((dir / "p.png").string(), {'x'});
    replace_file((dir / "p.png").string(), {'y'});
    rename_watched = false;
    EXPECT_EQ(renames_seen_locked, 2);
    EXPECT_EQ(renames_seen_unlocked, 0);
    EXPECT_EQ(read_bytes(dir / "p.png"), "y");
}

TEST(output_file, only_a_regular_file_under_the_final_name_is_an_image) {
    scratch_dir dir;
    write_bytes(dir / "file.png", "x");
    std::filesystem::create_directory(dir / "directory.png");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling.png");
    std::filesystem::create_symlink(dir / "file.png", dir / "link.png");
    const struct {
        const char* name;
        bool image;
    } cases[] = {{"file.png", true},
                 {"directory.png", false},
                 {"dangling.png", false},
                 {"link.png", false},
                 {"nothing.png", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(final_file_exists((dir / c.name).string()), c.image) << c.name;
    }
}

} // namespace
