#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

// Memory for the buffers a worker keeps from image to image. A buffer of
// 256 KiB or more is mapped on its own in whole 2 MiB pages, which the
// kernel backs with huge pages where it offers them: its first touch then
// costs one page fault instead of hundreds, which is much of what the first
// image of a process costs, and of a large image. Smaller ones come from the
// usual heap. Throws std::bad_alloc.
void* allocate_large(std::size_t bytes);
void release_large(void* memory, std::size_t bytes);

// Extra memory a buffer of any size may take for rounding to whole pages.
constexpr std::size_t large_page_rounding = std::size_t{2} << 20;

// Allocates as allocate_large does. With `fill` false, new elements are
// left as they are (default-initialised): for buffers always written before
// they are read, growing one then writes nothing, and a first image touches
// only the pages it fills.
template <typename T, bool fill = true> struct large_page_allocator {
    using value_type = T;
    template <typename U> struct rebind { using other = large_page_allocator<U, fill>; };
    large_page_allocator() = default;
    template <typename U> large_page_allocator(const large_page_allocator<U, fill>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
    void deallocate(T* memory, std::size_t n) { release_large(memory, n * sizeof(T)); }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        if constexpr (!fill && sizeof...(Args) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    }
    template <typename U> bool operator==(const large_page_allocator<U, fill>&) const {
        return true;
    }
    template <typename U> bool operator!=(const large_page_allocator<U, fill>&) const {
        return false;
    }
};

template <typename T> using large_vector = std::vector<T, large_page_allocator<T>>;

// A large_vector that grows without writing its new elements.
template <typename T> using unfilled_vector = std::vector<T, large_page_allocator<T, false>>;
