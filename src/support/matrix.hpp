#pragma once

#include "large_pages.hpp"

#include <cstddef>
#include <cstdint>

// `rows` x `cols` values, row after row. Made smaller, it keeps its memory,
// so that a worker's matrices stop allocating once they have grown. With
// `fill` false, growing leaves the new values unwritten: for one whose
// every value is written before it is read.
template <typename T, bool fill = true> struct matrix {
    int rows = 0;
    int cols = 0;
    std::vector<T, large_page_allocator<T, fill>> values;

    void resize(int row_num, int col_num) {
        rows = row_num;
        cols = col_num;
        values.resize(static_cast<std::size_t>(row_num) * static_cast<std::size_t>(col_num));
    }
    T* row(int r) { return values.data() + static_cast<std::size_t>(r) * cols_size(); }
    const T* row(int r) const { return values.data() + static_cast<std::size_t>(r) * cols_size(); }
    T& at(int r, int c) { return row(r)[c]; }
    const T& at(int r, int c) const { return row(r)[c]; }

  private:
    std::size_t cols_size() const { return static_cast<std::size_t>(cols); }
};
