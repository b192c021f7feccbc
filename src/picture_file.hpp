#pragma once

#include <opencv2/core.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// A picture that could not be stored. The run reports it and goes on with the
// next window, unlike every other failure.
struct picture_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// PNG bytes, with the codec's default settings.
std::vector<unsigned char> encode_png(const cv::Mat& picture);

// Replaces `path` with `bytes` so that the final name never holds a partial
// file: the bytes go to a temporary file beside it, which is renamed over the
// final name. Throws picture_write_error naming `path`; leaves no temporary
// file behind on any failure it sees.
void replace_file(const std::string& path, const std::vector<unsigned char>& bytes);

// Temporary files of this process are named "." + final name + "." + pid +
// suffix, so that a later run can recognise what a killed one left behind.
inline const char* const temporary_suffix = ".tmp";
