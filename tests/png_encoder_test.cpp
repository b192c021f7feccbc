#include "compressor_state.hpp"
#include "png_encoder.hpp"
#include "wav_fixture.hpp"
#include "whole_image.hpp"

#include "opencv_view.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <pthread.h>
#include <random>
#include <sys/mman.h>

namespace {

// libpng's own reading, independent of OpenCV's.
cv::Mat decode_with_libpng(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    cv::Mat decoded(static_cast<int>(image.height), static_cast<int>(image.width),
                    grey ? CV_8U : CV_8UC3);
    if (!png_image_finish_read(&image, nullptr, decoded.data, static_cast<png_int_32>(decoded.step),
                               nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    return decoded;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// OpenCV's colour images (blue, green, red) in red, green, blue; one-channel
// ones as grey.
std::vector<std::uint8_t> encoded(const cv::Mat& image, png_scratch& scratch) {
    return image.channels() == 1 ? encode_png(grey_of(image), scratch)
                                 : encode_png(image_of(image), scratch);
}

std::vector<cv::Mat> images_that_stress_an_encoder() {
    std::vector<double> sweep(3 * 8000);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        sweep[i] = 9000.0 * std::sin(2.0 * 3.14159265358979 * (100.0 + 600.0 * t) * t);
    }
    cv::Mat small_noise(40, 30, CV_8UC3);
    cv::randu(small_noise, 0, 256);
    cv::Mat noise(1000, 1000, CV_8UC3); // incompressible: a stream of several IDAT chunks
    cv::randu(noise, 0, 256);
    cv::Mat grey_noise(1100, 1100, CV_8U);
    cv::randu(grey_noise, 0, 256);
    cv::Mat grey_spectrogram;
    cv::extractChannel(mat_of(make_spectrogram_image(sweep, 8000, 500)), grey_spectrogram, 1);
    return {small_noise,
            noise,
            cv::Mat(64, 64, CV_8UC3, cv::Scalar(128, 0, 255)),
            mat_of(make_spectrogram_image(sweep, 8000, 500)),
            mat_of(make_spectrogram_image(sweep, 8000, 333)),
            mat_of(make_spectrogram_image(sweep, 8000, 1)),
            mat_of(make_spectrogram_image(sweep, 8000, 4000)),
            grey_noise,
            grey_spectrogram,
            cv::Mat(1, 1, CV_8U, cv::Scalar(7)),
            small_noise.colRange(0, 10).rowRange(0, 3).clone().reshape(1)};
}

TEST(png_encoder, two_independent_decoders_give_back_every_pixel) {
    png_scratch scratch;
    for (const cv::Mat& image : images_that_stress_an_encoder()) {
        SCOPED_TRACE(image.size());
        const std::vector<std::uint8_t> bytes = encoded(image, scratch);
        EXPECT_TRUE(same_pixels(cv::imdecode(bytes, cv::IMREAD_UNCHANGED), image));
        EXPECT_TRUE(same_pixels(decode_with_libpng(bytes), image));
    }
}

TEST(png_encoder, a_strict_checker_accepts_every_file) {
    scratch_dir dir;
    png_scratch scratch;
    int n = 0;
    for (const cv::Mat& image : images_that_stress_an_encoder()) {
        const auto bytes = encoded(image, scratch);
        write_bytes(dir / (std::to_string(n++) + ".png"), std::string(bytes.begin(), bytes.end()));
    }
    const std::string command = "pngcheck -q " + (dir.path / "*.png").string() + " >&2";
    EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck refused a file (or is not installed)";
}

TEST(png_encoder, the_same_image_gives_the_same_bytes_whatever_came_before) {
    const std::vector<cv::Mat> images = images_that_stress_an_encoder();
    png_scratch used;
    encoded(images[1], used); // leaves large, dirty buffers behind
    for (const cv::Mat& image : images) {
        png_scratch fresh;
        EXPECT_EQ(encoded(image, used), encoded(image, fresh)) << image.size();
    }
}

TEST(png_encoder, a_grey_image_holds_the_levels_that_jet_colours_in_the_default_image) {
    std::vector<double> samples(3 * 8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 4000.0 * std::sin(0.3 * static_cast<double>(i) * (1.0 + 1e-4 * i)) +
                     static_cast<double>((i * 7919) % 61);
    }
    const sample_source read = source_of(samples);
    whole_image_scratch scratch;
    image_style grey;
    grey.colours = colour_map::gray;
    png_scratch png;
    const auto bytes =
        encode_png(*spectrogram_image(read, static_cast<std::int64_t>(samples.size()), 8000, 333,
                                      grey, scratch)
                        .grey,
                   png);
    const cv::Mat levels = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(levels.type(), CV_8U); // colour type 0, 8 bits
    EXPECT_EQ(bytes[25], 0);
    EXPECT_TRUE(same_pixels(decode_with_libpng(bytes), levels));
    cv::Mat coloured;
    cv::applyColorMap(levels, coloured, cv::COLORMAP_JET);
    EXPECT_TRUE(same_pixels(coloured, mat_of(make_spectrogram_image(samples, 8000, 333))));
}

// A 7 x 7 image whose stream once came out one of two ways, by where the
// compressor's state lay: its rows hash, at their second and eleventh bytes,
// to the slot that an address-dependent hash hit in some runs.
rgb_image image_once_compressed_two_ways() {
    const std::uint8_t greens[49] = {0x6c, 0x78, 0x80, 0x6c, 0x68, 0x74, 0x70, 0x60, 0x80, 0x60,
                                     0x98, 0xa4, 0x80, 0x78, 0x78, 0x70, 0x78, 0x54, 0x88, 0x4c,
                                     0x68, 0x8c, 0x44, 0x68, 0x9c, 0x50, 0x98, 0xac, 0x50, 0x80,
                                     0x5c, 0x54, 0x94, 0x54, 0x6c, 0x48, 0x80, 0x84, 0x78, 0x6c,
                                     0x64, 0x74, 0x8c, 0x50, 0x58, 0x64, 0x7c, 0x6c, 0x74};
    rgb_image image;
    image.resize(7, 7);
    for (int i = 0; i < 49; ++i) {
        image.bytes[static_cast<std::size_t>(3 * i)] = 0xff;
        image.bytes[static_cast<std::size_t>(3 * i) + 1] = greens[i];
    }
    return image;
}

struct encoding_on_a_stack {
    const rgb_image* image;
    png_scratch* scratch;
    std::vector<std::uint8_t> bytes;
};

void* encode_on_this_stack(void* job) {
    auto& own = *static_cast<encoding_on_a_stack*>(job);
    own.bytes = encode_png(*own.image, *own.scratch);
    return nullptr;
}

// Each encoding runs on a thread whose stack lies in a 1 MiB slice of its own,
// as different workers' and different runs' do, with the buffers first
// filled with garbage: the bytes may depend on neither.
TEST(png_encoder, the_same_bytes_wherever_the_encoding_runs_and_whatever_its_buffers_held) {
    constexpr std::size_t slice = std::size_t{1} << 20;
    constexpr std::size_t stack_num = 4000;
    void* const stacks = ::mmap(nullptr, slice * stack_num, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(stacks, MAP_FAILED);
    const rgb_image image = image_once_compressed_two_ways();
    std::mt19937 garbage(7);
    png_scratch scratch;
    std::vector<std::uint8_t> first;
    int differing = 0;
    for (std::size_t i = 0; i < stack_num; ++i) {
        for (auto* buffer : {&scratch.rows, &scratch.stream, &scratch.compressor_memory}) {
            buffer->resize(std::max<std::size_t>(buffer->size(), 4096));
            std::fill(buffer->begin(), buffer->end(), static_cast<std::uint8_t>(garbage()));
        }
        char* const stack = static_cast<char*>(stacks) + i * slice;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, stack, slice);
        encoding_on_a_stack job{&image, &scratch, {}};
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, encode_on_this_stack, &job), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        ::madvise(stack, slice, MADV_DONTNEED);
        if (i == 0) {
            first = job.bytes;
        } else if (job.bytes != first) {
            ++differing;
        }
    }
    ::munmap(stacks, slice * stack_num);
    EXPECT_EQ(differing, 0) << "of " << stack_num << " encodings";
}

// The compressor's states go, in turn, to the lowest free addresses among
// those 64 KiB apart from 0x3000'0000 << 16 whose hash has the one fixed value
// in its low 17 bits: found here by hashing every candidate in turn.
TEST(png_encoder, states_lie_at_the_first_free_addresses_of_the_fixed_hash) {
    std::vector<std::uintptr_t> expected;
    for (std::uintptr_t high = 0x30000000; expected.size() < 2; ++high) {
        if ((state_address_hash(high << 16) & 0x1ffff) == 0x1d5a7) {
            expected.push_back(high << 16);
        }
    }
    const std::shared_ptr<void> first = placed_compressor_state(sizeof(double));
    const std::shared_ptr<void> second = placed_compressor_state(70000);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.get()), expected[0]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.get()), expected[1]);
}

} // namespace
