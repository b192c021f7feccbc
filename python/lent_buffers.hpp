#pragma once

#include "window_source.hpp"

#include <memory>
#include <vector>

// The workers' buffers for one call, lent from those this thread keeps from
// call to call for as long as it lives: a call then makes its windows in
// memory already touched, not in fresh pages that the system clears first
// (a tenth of the CPU of a call of one window). Kept per thread, not
// shared, since calls on different threads run at once without the
// interpreter's lock, and not handed to the caller, since Python's calls
// have no place for them. A call made while another on this thread holds
// them (from a signal handler run between windows) gets buffers of its own,
// dropped after it.
struct lent_buffers {
    lent_buffers();
    ~lent_buffers();
    lent_buffers(const lent_buffers&) = delete;
    lent_buffers& operator=(const lent_buffers&) = delete;

  private:
    std::unique_ptr<std::vector<worker_buffers>> own; // when this thread's are lent already

  public:
    std::vector<worker_buffers>& buffers; // at least one
};
