/*
 * Draws or makes up images, encodes them as PNG and checks that OpenCV and libpng both decode them
 * to the same pixels and that pngcheck accepts the files. The other tests hold the bytes steady:
 * vector kernels against portable ones, used buffers against fresh ones, and thread stacks at many
 * addresses. Huffman code lengths and the placing of compressor states are tested directly. Test
 * images travel as OpenCV matrices in blue, green, red order, and `encoded` turns them into what
 * the encoder takes, so pictures drawn in red, green, blue must be reordered first.
 */
#include "compressor_state.hpp"
#include "font_face.hpp"
#include "general_deflate.hpp"
#include "huffman_code.hpp"
#include "legend_canvas.hpp"
#include "paeth_filter.hpp"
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
    // libpng's simplified reader needs the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    // The file's own colour flag picks the output format, so a grey file written as colour by
    // mistake comes back with three channels and fails the type check in same_pixels.
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    cv::Mat decoded(static_cast<int>(image.height), static_cast<int>(image.width),
                    grey ? CV_8U : CV_8UC3);
    // The stride is counted in components, which equals OpenCV's step in bytes because each
    // component is one byte here.
    if (!png_image_finish_read(&image, nullptr, decoded.data, static_cast<png_int_32>(decoded.step),
                               nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    return decoded;
}

// Size and type are compared first, as cv::norm can't take matrices that differ in them; a failed
// decode, which gives an empty matrix, so counts as different instead of throwing.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// OpenCV's colour images (blue, green, red) in red, green, blue; one-channel
// ones as grey.
std::vector<std::uint8_t> encoded(const cv::Mat& image, png_scratch& scratch) {
    return image.channels() == 1 ? encode_png(grey_of(image), scratch)
                                 : encode_png(image_of(image), scratch);
}

// Noise that can't be compressed, one flat colour, spectrograms from 1 to 4000 pixels a side, and
// tiny or grey images. The large noise must stay at index 1, where a later test takes it to dirty
// its buffers.
std::vector<cv::Mat> images_that_stress_an_encoder() {
    std::vector<double> sweep(3 * 8000);
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        sweep[i] = 9000.0 * std::sin(2.0 * 3.14159265358979 * (100.0 + 600.0 * t) * t);
    }
    cv::Mat small_noise(40, 30, CV_8UC3);
    // The upper bound is exclusive, so bytes run from 0 to 255. OpenCV's own generator moves on
    // with each call, so two calls of this function give different noise; compare encodings of one
    // returned list.
    cv::randu(small_noise, 0, 256);
    cv::Mat noise(1000, 1000, CV_8UC3); // incompressible: a stream of several IDAT chunks
    cv::randu(noise, 0, 256);
    cv::Mat grey_noise(1100, 1100, CV_8U);
    cv::randu(grey_noise, 0, 256);
    cv::Mat grey_spectrogram;
    // Channel 1 is green whether the order is red, green, blue or the reverse.
    cv::extractChannel(mat_of(make_spectrogram_image(sweep, 8000, 500)), grey_spectrogram, 1);
    // The last entry reads 10 colour pixels a row as 30 grey ones, giving a grey image 30 wide and
    // 3 high.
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
        // IMREAD_UNCHANGED keeps a grey file at one channel; the default would widen it to three
        // and the types would differ.
        EXPECT_TRUE(same_pixels(cv::imdecode(bytes, cv::IMREAD_UNCHANGED), image));
        EXPECT_TRUE(same_pixels(decode_with_libpng(bytes), image));
    }
}

// A picture as the program draws it: the window's rows, in a colour map,
// at a size, alone or inside its legend; decoded, it must give back these
// pixels exactly.
struct picture_case {
    // Also the name of the file written for pngcheck, so two cases with one name would overwrite
    // each other. The pointer alone is kept, and the text must outlive the case.
    const char* name;
    std::vector<double> samples; // at 8 kHz
    // The side of the square plot in pixels; a legend adds its margins around it.
    int side;
    colour_map colours;
    bool legend;
};

// A tone whose phase 2 pi (100 + 600 t) t gives a frequency of 100 + 1200 t Hz: 100 Hz at the
// start and 3700 Hz after 3 s, still below the 4000 Hz that 8 kHz sampling can hold.
std::vector<double> sweep_samples(double seconds) {
    std::vector<double> samples(static_cast<std::size_t>(seconds * 8000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        samples[i] = 9000.0 * std::sin(2.0 * 3.14159265358979 * (100.0 + 600.0 * t) * t);
    }
    return samples;
}

// The generator is seeded on every call, so equal lengths give equal samples.
std::vector<double> noise_samples(double seconds) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> level(-30000.0, 30000.0);
    std::vector<double> samples(static_cast<std::size_t>(seconds * 8000));
    for (double& x : samples) {
        x = level(random);
    }
    return samples;
}

std::vector<picture_case> pictures_of_every_kind() {
    const std::vector<double> sweep = sweep_samples(3);
    std::vector<picture_case> cases = {
        {"default", sweep, 500, colour_map::jet, false},
        {"grey", sweep, 500, colour_map::gray, false},
        {"size 1", sweep, 1, colour_map::jet, false},
        {"size 2", sweep, 2, colour_map::gray, false},
        {"size 97", sweep, 97, colour_map::jet, false},
        {"size 4000", sweep, 4000, colour_map::jet, false},
        {"legend", sweep, 128, colour_map::jet, true},
        {"grey legend", sweep, 97, colour_map::gray, true},
        {"noise", noise_samples(3), 500, colour_map::jet, false},
        {"grey noise", noise_samples(3), 300, colour_map::gray, false},
        {"silence", std::vector<double>(3 * 8000, 0.0), 500, colour_map::jet, false},
    };
    // The maps that the cases above don't use, so that every map named here is encoded at least
    // once.
    for (const colour_map map : {colour_map::viridis, colour_map::magma, colour_map::inferno,
                                 colour_map::plasma, colour_map::cividis, colour_map::turbo}) {
        cases.push_back({colour_map_name(map), sweep, 200, map, false});
    }
    return cases;
}

// The pixels of a case, drawn row by row as the program draws them.
cv::Mat drawn_picture(const picture_case& c) {
    // The picture is prepared once, and its rows are then drawn from `image`, which has to live
    // and stay untouched by other pictures until the last row is out.
    const auto frame_num = static_cast<std::int64_t>(c.samples.size());
    const window_analysis analysis = default_analysis(frame_num, 8000);
    image_style style;
    style.colours = c.colours;
    image_scratch image;
    const image_rows rows =
        prepare_image(source_of(c.samples), analysis, 8000, c.side, style, image);
    const int type = rows.channels == 1 ? CV_8U : CV_8UC3;
    if (!c.legend) {
        cv::Mat pixels(c.side, c.side, type);
        for (int y = 0; y < c.side; ++y) {
            image_row(rows, y, image, pixels.ptr(y));
        }
        return pixels;
    }
    const auto font =
        std::make_shared<const font_face>(load_font(legend_font_path, legend_font_height(c.side)));
    const legend_layout layout =
        plan_legend(font, "rec.wav", c.side, analysis.axis, style, false, 3);
    legend_scratch drawn;
    // Comes after prepare_image because the legend is drawn with the top power held in the `image`
    // that call was given.
    draw_window_legend(layout, 0, 3, image.levels.top_power, drawn);
    cv::Mat pixels(layout.rows, layout.cols, type);
    for (int y = 0; y < layout.rows; ++y) {
        // legend_row draws the legend's part of the row and tells which row of the plot crosses
        // it, negative if none does. The plot goes on top afterwards, starting plot_left pixels
        // in: 40 pixels in colour are 120 bytes.
        const int plot_row = legend_row(layout, drawn, y, pixels.ptr(y));
        if (plot_row >= 0) {
            image_row(rows, plot_row, image, pixels.ptr(y) + layout.plot_left * layout.channels);
        }
    }
    return pixels;
}

// `pixels` (grey, or red, green, blue) as OpenCV orders them.
cv::Mat as_opencv_reads(const cv::Mat& pixels) {
    // A grey picture needs no reordering and is returned as this copy.
    cv::Mat bgr = pixels.clone();
    if (bgr.channels() == 3) {
        cv::cvtColor(pixels, bgr, cv::COLOR_RGB2BGR);
    }
    return bgr;
}

// The drawn pixels are put in OpenCV's order before encoding, so the matrix that is encoded is
// also the one both decoders must give back.
TEST(png_encoder, every_kind_of_picture_decodes_to_its_pixels_and_passes_the_checker) {
    scratch_dir dir;
    png_scratch scratch;
    for (const picture_case& c : pictures_of_every_kind()) {
        SCOPED_TRACE(c.name);
        const cv::Mat pixels = as_opencv_reads(drawn_picture(c));
        const std::vector<std::uint8_t> bytes = encoded(pixels, scratch);
        EXPECT_TRUE(same_pixels(cv::imdecode(bytes, cv::IMREAD_UNCHANGED), pixels));
        EXPECT_TRUE(same_pixels(decode_with_libpng(bytes), pixels));
        // Built from a range and not from a C string, so zero bytes in the file don't cut it
        // short.
        write_bytes(dir / (std::string(c.name) + ".png"), std::string(bytes.begin(), bytes.end()));
    }
    // The shell expands the *.png, so one run checks all the files; its output goes to stderr
    // beside the test's own. The command must exit with 0, so a missing pngcheck fails the test
    // too.
    const std::string command = "pngcheck -q " + (dir.path / "*.png").string() + " >&2";
    EXPECT_EQ(std::system(command.c_str()), 0) << "pngcheck refused a file (or is not installed)";
}

// Filtered rows as the encoder sees them: Paeth-filtered, each after its
// filter type.
std::vector<std::uint8_t> paeth_rows(const cv::Mat& image) {
    // Rows lie 1 + row_bytes apart: an image of 30 colour pixels has 90 bytes a row, so row y
    // starts at byte 91 y, its filter type first.
    const std::size_t row_bytes = static_cast<std::size_t>(image.cols) * image.elemSize();
    std::vector<std::uint8_t> rows((1 + row_bytes) * static_cast<std::size_t>(image.rows));
    // PNG filters the first row as if a row of zeros lay above it.
    const std::vector<std::uint8_t> zeros(row_bytes, 0);
    for (int y = 0; y < image.rows; ++y) {
        std::uint8_t* out = rows.data() + (1 + row_bytes) * static_cast<std::size_t>(y);
        // PNG's number for the Paeth filter.
        out[0] = 4;
        // The portable filter is called by name, so that these rows can serve as the reference for
        // paeth_filter_row. The element size is the distance back to the same channel of the pixel
        // on the left.
        paeth_filter_row_portably(image.ptr(y), y == 0 ? zeros.data() : image.ptr(y - 1), row_bytes,
                                  image.elemSize(), out + 1);
    }
    return rows;
}

// Where the processor has vector kernels, they must give the bytes the
// portable ones give, so that files do not depend on the machine.
TEST(png_encoder, vector_kernels_give_the_bytes_of_the_portable_ones) {
    std::vector<cv::Mat> images = images_that_stress_an_encoder();
    cv::Mat runs(300, 301, CV_8UC3, cv::Scalar(0, 0, 0)); // runs and repeated rows of every length
    std::mt19937 random(11);
    for (int y = 0; y < runs.rows; ++y) {
        // Dots lie 1 to 90 pixels apart with black between them, and the step is drawn anew each
        // time, so run lengths vary within a row.
        for (int x = 0; x < runs.cols; x += 1 + static_cast<int>(random() % 90)) {
            runs.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(random()), 0, 0);
        }
        // About one row in three becomes a copy of the row above, giving matches a whole row long.
        if (y > 0 && random() % 3 == 0) {
            runs.row(y - 1).copyTo(runs.row(y));
        }
    }
    images.push_back(runs);
    picture_deflate_scratch scratch;
    for (const cv::Mat& image : images) {
        SCOPED_TRACE(image.size());
        const std::size_t row_bytes = static_cast<std::size_t>(image.cols) * image.elemSize();
        const std::vector<std::uint8_t> rows = paeth_rows(image);
        const std::vector<std::uint8_t> zeros(row_bytes, 0);
        for (int y = 0; y < image.rows; ++y) {
            std::vector<std::uint8_t> vector_filtered(row_bytes);
            paeth_filter_row(image.ptr(y), y == 0 ? zeros.data() : image.ptr(y - 1), row_bytes,
                             image.elemSize(), vector_filtered.data());
            // The 1 skips the filter type, which paeth_filter_row doesn't write.
            const auto portable_row =
                rows.begin() +
                static_cast<std::ptrdiff_t>((1 + row_bytes) * static_cast<std::size_t>(y) + 1);
            ASSERT_TRUE(std::equal(vector_filtered.begin(), vector_filtered.end(), portable_row))
                << "row " << y;
        }
        unfilled_vector<std::uint8_t> portable;
        unfilled_vector<std::uint8_t> vector;
        // Both compressors get the same portably filtered rows, so a difference here comes from
        // the compression and not from the filter.
        const std::size_t portable_size = picture_zlib_portably(
            rows.data(), rows.size(), 1 + row_bytes, image.elemSize(), portable, scratch);
        const std::size_t vector_size = picture_zlib(rows.data(), rows.size(), 1 + row_bytes,
                                                     image.elemSize(), vector, scratch);
        // The buffers may be longer than the streams in them, so just the returned sizes are
        // compared. With both ends given, std::equal also fails when the sizes differ.
        EXPECT_TRUE(std::equal(portable.begin(), portable.begin() + portable_size, vector.begin(),
                               vector.begin() + vector_size));
    }
}

// Counts whose Huffman code is deeper than the limit (Fibonacci counts give
// a code as deep as there are symbols), or flat, or with one symbol only
// used: the lengths must fill the code space exactly (as strict decoders
// require) within the limit, the commoner symbols never longer.
TEST(png_encoder, code_lengths_fill_the_code_space_within_their_limit) {
    // Without a limit, 30 such counts would need codes of up to 29 bits, so both limits, 15 and 7,
    // force the lengths to be rebalanced.
    std::vector<std::uint32_t> fibonacci(30);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); ++i) {
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    }
    // Deflate has 286 literal and length symbols, 30 distance symbols and 19 code length symbols;
    // the tables here have those sizes.
    std::vector<std::uint32_t> skewed(286, 1);
    skewed[0] = 1000000;
    skewed[255] = 50000;
    // 19 equal counts can't all get one length: 13 codes of 4 bits and 6 of 5 bits fill the space,
    // as 13/16 + 6/32 = 1.
    std::vector<std::uint32_t> flat(19, 7);
    // Two symbols in use should get one bit each, 1/2 + 1/2 = 1, and the unused ones length 0.
    std::vector<std::uint32_t> with_unused(30, 0);
    with_unused[4] = 3;
    with_unused[17] = 1;
    struct limited {
        std::vector<std::uint32_t> counts;
        int limit;
    };
    for (const limited& c : {limited{fibonacci, 15}, limited{fibonacci, 7}, limited{skewed, 12},
                             limited{skewed, 9}, limited{flat, 7}, limited{with_unused, 15}}) {
        const int n = static_cast<int>(c.counts.size());
        std::vector<std::uint8_t> lengths(c.counts.size());
        huffman_lengths(c.counts.data(), n, c.limit, lengths.data());
        double filled = 0.0;
        for (int s = 0; s < n; ++s) {
            EXPECT_EQ(lengths[s] == 0, c.counts[s] == 0) << "symbol " << s;
            EXPECT_LE(lengths[s], c.limit);
            // A code of k bits takes 2^-k of the space. Unused symbols must be left out, since a
            // length of 0 would count as the whole space. The sum can be compared exactly, because
            // powers of two this large add up in a double without rounding.
            filled += lengths[s] > 0 ? std::ldexp(1.0, -lengths[s]) : 0.0;
            for (int t = 0; t < n; ++t) {
                // Equal counts may get different lengths, so strictly larger ones are compared;
                // unused symbols are passed over, as their length 0 would fail every comparison.
                if (c.counts[t] > c.counts[s] && c.counts[s] > 0) {
                    EXPECT_LE(lengths[t], lengths[s]);
                }
            }
        }
        EXPECT_EQ(filled, 1.0) << n << " symbols, limit " << c.limit;
    }
}

// Runs pngcheck over the stress images as well, numbered in order so that a refused file can be
// traced to its place in the list.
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
    // One list serves both encodings, since a second call would make new noise. `used` carries
    // over from image to image, while `fresh` starts empty each time.
    for (const cv::Mat& image : images) {
        png_scratch fresh;
        EXPECT_EQ(encoded(image, used), encoded(image, fresh)) << image.size();
    }
}

// Encodes the same window in grey and in the default colours. Colouring the decoded grey levels
// with OpenCV's jet must give the default picture, so the levels are checked against a colour
// table that isn't the program's.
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
    // The star applies to the `grey` member of the result, which is there to be read because the
    // style asks for the grey map.
    const auto bytes =
        encode_png(*spectrogram_image(read, static_cast<std::int64_t>(samples.size()), 8000, 333,
                                      grey, scratch)
                        .grey,
                   png);
    const cv::Mat levels = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(levels.type(), CV_8U); // colour type 0, 8 bits
    // The colour type in the header: 8 bytes of signature, 4 of chunk length, 4 of chunk name, 4
    // each of width and height and 1 of bit depth come before it.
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
    // Pixel i starts at byte 3 i with red, and its green follows: pixel 8, the second of the
    // second row, has its green at byte 25.
    for (int i = 0; i < 49; ++i) {
        image.bytes[static_cast<std::size_t>(3 * i)] = 0xff;
        image.bytes[static_cast<std::size_t>(3 * i) + 1] = greens[i];
    }
    return image;
}

// What a thread is given and gives back. It owns neither the image nor the scratch, and `bytes`
// may be read once the thread has been joined.
struct encoding_on_a_stack {
    const rgb_image* image;
    png_scratch* scratch;
    std::vector<std::uint8_t> bytes;
};

// Has the signature pthread_create asks for; the result goes back through the job, so the return
// value is unused.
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
    // Nearly 4 GiB of addresses are set aside but take no memory until touched; MAP_NORESERVE asks
    // the system not to reserve swap for them.
    void* const stacks = ::mmap(nullptr, slice * stack_num, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(stacks, MAP_FAILED);
    const rgb_image image = image_once_compressed_two_ways();
    std::mt19937 garbage(7);
    png_scratch scratch;
    std::vector<std::uint8_t> first;
    int differing = 0;
    for (std::size_t i = 0; i < stack_num; ++i) {
        for (auto* buffer : {&scratch.rows, &scratch.stream}) {
            // Grown to at least 4096 bytes, because on the first pass the buffers are empty and
            // there would be nothing to fill. One random byte fills a whole buffer, and another is
            // drawn for the next.
            buffer->resize(std::max<std::size_t>(buffer->size(), 4096));
            std::fill(buffer->begin(), buffer->end(), static_cast<std::uint8_t>(garbage()));
        }
        // pthread_attr_setstack takes the lowest address of the stack, not its top. Slices begin
        // on page boundaries and are whole pages long, as thread stacks may have to be.
        char* const stack = static_cast<char*>(stacks) + i * slice;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, stack, slice);
        encoding_on_a_stack job{&image, &scratch, {}};
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, encode_on_this_stack, &job), 0);
        // The join must come before `job` leaves scope, before its bytes are read and before
        // madvise drops the stack's pages. Dropping them keeps the touched pages of thousands of
        // stacks from piling up.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        ::madvise(stack, slice, MADV_DONTNEED);
        // The first encoding is the reference, and later ones that differ are counted, so a
        // failure tells how often it happens rather than stopping at the first.
        if (i == 0) {
            first = job.bytes;
        } else if (job.bytes != first) {
            ++differing;
        }
    }
    ::munmap(stacks, slice * stack_num);
    EXPECT_EQ(differing, 0) << "of " << stack_num << " encodings";
}

// The general deflate's states (the benchmarks' reference) go, in turn, to the lowest free
// addresses among those 64 KiB apart from 0x3000'0000 << 16 whose hash has the one fixed value in
// its low 17 bits: found here by hashing every candidate in turn.
TEST(png_encoder, states_lie_at_the_first_free_addresses_of_the_fixed_hash) {
    std::vector<std::uintptr_t> expected;
    // Counts the upper part of the address, so each step moves 1 << 16 bytes, or 64 KiB. Addresses
    // this high need a 64-bit uintptr_t.
    for (std::uintptr_t high = 0x30000000; expected.size() < 2; ++high) {
        if ((state_address_hash(high << 16) & 0x1ffff) == 0x1d5a7) {
            expected.push_back(high << 16);
        }
    }
    // `first` must still be held when `second` is placed, or its address would be free again. Both
    // expected addresses must also be unused in this process when the test starts.
    const std::shared_ptr<void> first = placed_compressor_state(sizeof(double));
    // 70000 bytes is more than the 65536 between candidates, so a state that runs past one step is
    // placed too.
    const std::shared_ptr<void> second = placed_compressor_state(70000);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first.get()), expected[0]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.get()), expected[1]);
}

} // namespace
