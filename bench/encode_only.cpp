// The floor for a run: only encoding a set of images as PNG with imwrite's
// default settings, spread over worker threads. Decoding them first is not
// timed. Prints the seconds the encoding took.
//
//   encode_only PICTURE_DIR OUT_DIR [THREADS]

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s PICTURE_DIR OUT_DIR [THREADS]\n", argv[0]);
        return 2;
    }
    cv::setNumThreads(0);
    const unsigned thread_num =
        argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::thread::hardware_concurrency();
    std::vector<std::string> names;
    std::vector<cv::Mat> images;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".png") {
            names.push_back(entry.path().filename().string());
            images.push_back(cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED));
        }
    }
    std::filesystem::create_directories(argv[2]);
    const std::string out_dir = std::string(argv[2]) + "/";

    const auto begin = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < thread_num; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < images.size();) {
                cv::imwrite(out_dir + names[i], images[i]);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    std::printf("%.4f\n", elapsed.count());
    return 0;
}
