/*
 * A flag beside each thread's kept buffers tells whether they are out: the outer loan sets and
 * clears it, a nested one leaves it alone.
 */
#include "lent_buffers.hpp"

namespace {

struct thread_buffers {
    std::vector<worker_buffers> kept;
    bool lent = false;
};

thread_buffers& this_threads() {
    thread_local thread_buffers buffers;
    return buffers;
}

} // namespace

// `own` is declared before `buffers`, so it is already set when the reference is chosen.
lent_buffers::lent_buffers()
    : own(this_threads().lent ? std::make_unique<std::vector<worker_buffers>>() : nullptr),
      buffers(own ? *own : this_threads().kept) {
    if (!own) {
        this_threads().lent = true;
    }
    if (buffers.empty()) {
        buffers.resize(1);
    }
}

lent_buffers::~lent_buffers() {
    if (!own) {
        this_threads().lent = false;
    }
}
