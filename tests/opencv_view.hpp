#pragma once

// The program's images and matrices as OpenCV's, and back, so that tests
// can hold them to OpenCV's decoders and operations. OpenCV keeps a colour
// pixel's bytes blue, green, red; the program red, green, blue, the order
// PNG stores.

#include "matrix.hpp"
#include "whole_image.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

inline cv::Mat mat_of(const rgb_image& image) {
    const cv::Mat rgb(image.rows, image.cols, CV_8UC3,
                      const_cast<std::uint8_t*>(image.bytes.data()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

inline cv::Mat mat_of(const matrix<std::uint8_t>& m) {
    return cv::Mat(m.rows, m.cols, CV_8U, const_cast<std::uint8_t*>(m.values.data())).clone();
}

inline cv::Mat mat_of(const matrix<double>& m) {
    return cv::Mat(m.rows, m.cols, CV_64F, const_cast<double*>(m.values.data())).clone();
}

inline rgb_image image_of(const cv::Mat& mat) {
    CV_Assert(mat.type() == CV_8UC3);
    cv::Mat rgb;
    cv::cvtColor(mat, rgb, cv::COLOR_BGR2RGB);
    rgb_image image;
    image.resize(mat.rows, mat.cols);
    for (int r = 0; r < mat.rows; ++r) {
        std::memcpy(image.row(r), rgb.ptr(r), image.row_bytes());
    }
    return image;
}

inline matrix<std::uint8_t> grey_of(const cv::Mat& mat) {
    CV_Assert(mat.type() == CV_8U);
    matrix<std::uint8_t> grey;
    grey.resize(mat.rows, mat.cols);
    for (int r = 0; r < mat.rows; ++r) {
        std::memcpy(grey.row(r), mat.ptr(r), static_cast<std::size_t>(mat.cols));
    }
    return grey;
}

inline matrix<double> matrix_of(const std::vector<double>& column) {
    matrix<double> m;
    m.resize(static_cast<int>(column.size()), 1);
    std::copy(column.begin(), column.end(), m.values.begin());
    return m;
}
