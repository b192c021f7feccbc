#include "large_pages.hpp"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

// Smaller buffers would waste most of a page each, and in a run of many
// images, where each is touched the first time once, save no time. From
// here on they are the buffers of image size and the compressor's memory
// (276 KB): on a huge page it spares a one-image process 70 page faults (5%
// of its CPU time) for 3 MiB more peak resident set of a default run. A
// batch of samples (115 KB) stays below.
constexpr std::size_t smallest_large = std::size_t{256} << 10;

std::size_t whole_pages(std::size_t bytes) {
    return (bytes + large_page_rounding - 1) / large_page_rounding * large_page_rounding;
}

} // namespace

void* allocate_large(std::size_t bytes) {
    if (bytes < smallest_large) {
        return ::operator new(bytes);
    }
    if (bytes > SIZE_MAX - 2 * large_page_rounding) {
        throw std::bad_alloc();
    }
    const std::size_t size = whole_pages(bytes);
    // Mapped a page longer than needed, so that a start on a 2 MiB boundary
    // lies within it; what lies outside [start, start + size) is given back.
    const std::size_t mapped = size + large_page_rounding;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto first = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t start =
        (first + large_page_rounding - 1) / large_page_rounding * large_page_rounding;
    if (start > first) {
        ::munmap(map, start - first);
    }
    if (first + mapped > start + size) {
        ::munmap(reinterpret_cast<void*>(start + size), first + mapped - (start + size));
    }
    // Only advice: without huge pages the buffer is as good, only slower to
    // touch the first time.
    ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void release_large(void* memory, std::size_t bytes) {
    if (bytes < smallest_large) {
        ::operator delete(memory);
        return;
    }
    ::munmap(memory, whole_pages(bytes));
}
