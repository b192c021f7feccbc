#pragma once

// The program's images and matrices as OpenCV's, and back, so that tests
// can hold them to OpenCV's decoders and operations.

#include "matrix.hpp"

#include <opencv2/core.hpp>

#include <cstring>

inline cv::Mat mat_of(const bgr_image& image) {
    return cv::Mat(image.rows, image.cols, CV_8UC3, const_cast<std::uint8_t*>(image.bytes.data()))
        .clone();
}

inline cv::Mat mat_of(const matrix<std::uint8_t>& m) {
    return cv::Mat(m.rows, m.cols, CV_8U, const_cast<std::uint8_t*>(m.values.data())).clone();
}

inline cv::Mat mat_of(const matrix<double>& m) {
    return cv::Mat(m.rows, m.cols, CV_64F, const_cast<double*>(m.values.data())).clone();
}

inline bgr_image image_of(const cv::Mat& mat) {
    CV_Assert(mat.type() == CV_8UC3);
    bgr_image image;
    image.resize(mat.rows, mat.cols);
    for (int r = 0; r < mat.rows; ++r) {
        std::memcpy(image.row(r), mat.ptr(r), image.row_bytes());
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
