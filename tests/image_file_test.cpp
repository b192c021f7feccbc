#include "image_file.hpp"
#include "spectrogram_image.hpp"
#include "wav_fixture.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(image_file, encodes_the_same_bytes_as_imwrite_with_default_settings) {
    scratch_dir dir;
    std::vector<double> sweep(3 * 8000);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        sweep[i] = 9000.0 * std::sin(2.0 * 3.14159265358979 * (100.0 + 600.0 * t) * t);
    }
    cv::Mat noise(40, 30, CV_8UC3);
    cv::randu(noise, 0, 255);
    const cv::Mat images[] = {
        noise,
        make_spectrogram_image(sweep, 8000, 500),
        make_spectrogram_image(sweep, 8000, 333),
        make_spectrogram_image(sweep, 8000, 1),
        cv::Mat(64, 64, CV_8UC3, cv::Scalar(128, 0, 0)),
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.size());
        ASSERT_TRUE(cv::imwrite((dir / "direct.png").string(), image));
        const auto bytes = encode_png(image);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read_bytes(dir / "direct.png"));
    }
}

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
    std::vector<std::string> expected(std::begin(names) + 2, std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory_names(dir.path), expected);
}

} // namespace
