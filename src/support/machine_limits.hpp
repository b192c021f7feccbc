#pragma once

#include <cstddef>
#include <cstdint>

// What this process may use of the machine it runs on.
struct machine_limits {
    std::size_t core_num = 1;       // cores it may run on, as nproc counts them
    std::uint64_t memory_bytes = 0; // physical memory, or a lower cgroup or RLIMIT_AS limit
    // What each worker thread costs of memory_bytes: nothing where memory is
    // physical, its stack and its allocator's heap reservation where it is
    // address space (RLIMIT_AS).
    std::uint64_t thread_bytes = 0;
};

// Reads the limits that apply now: CPU affinity, physical memory, the
// cgroup's memory.max (v2) or memory.limit_in_bytes (v1), and RLIMIT_AS less
// the address space already in use.
machine_limits this_machine();
