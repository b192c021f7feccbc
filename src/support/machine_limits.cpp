#include "machine_limits.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace {

// So that a run confined with taskset or a container's CPU set does not
// oversubscribe the cores it was given.
std::size_t allowed_core_num() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// The first line of a file as a number of bytes; 0 for "max", a missing file
// or anything else that is not a limit.
std::uint64_t limit_in_file(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    if (!std::getline(file, text) || text.empty() ||
        text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return 0;
    }
    return std::stoull(text);
}

// The memory limit of the cgroup this process belongs to, or 0 for none.
std::uint64_t cgroup_memory_limit() {
    std::ifstream membership("/proc/self/cgroup");
    std::uint64_t lowest = 0;
    for (std::string line; std::getline(membership, line);) {
        // "0::/path" for v2; "N:memory:/path" (among other controllers) for v1.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // Inside a container the hierarchy is often mounted at the group
        // itself, so its own path does not exist below the mount point.
        std::string files[2];
        if (controllers.empty()) {
            files[0] = "/sys/fs/cgroup" + path + "/memory.max";
            files[1] = "/sys/fs/cgroup/memory.max";
        } else if (controllers.find("memory") != std::string::npos) {
            files[0] = "/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes";
            files[1] = "/sys/fs/cgroup/memory/memory.limit_in_bytes";
        }
        for (const auto& file : files) {
            const std::uint64_t limit = file.empty() ? 0 : limit_in_file(file);
            if (limit > 0 && (lowest == 0 || limit < lowest)) {
                lowest = limit;
            }
        }
    }
    return lowest;
}

// The address space this process has mapped, from /proc/self/statm.
std::uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return pages * static_cast<std::uint64_t>(page_size > 0 ? page_size : 4096);
}

} // namespace

machine_limits this_machine() {
    machine_limits limits;
    limits.core_num = allowed_core_num();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    limits.memory_bytes = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) *
                                                           static_cast<std::uint64_t>(page_size)
                                                     : UINT64_MAX;
    const std::uint64_t cgroup = cgroup_memory_limit();
    if (cgroup > 0) {
        limits.memory_bytes = std::min(limits.memory_bytes, cgroup);
    }
    struct rlimit address_space {};
    if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t in_use = address_space_in_use();
        const std::uint64_t left =
            address_space.rlim_cur > in_use ? address_space.rlim_cur - in_use : 0;
        limits.memory_bytes = std::min<std::uint64_t>(limits.memory_bytes, left);
        // A thread reserves its stack, and glibc a heap of 64 MiB for the
        // allocations it makes, in address space whether used or not.
        struct rlimit stack {};
        const std::uint64_t stack_bytes =
            ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                ? stack.rlim_cur
                : std::uint64_t{8} << 20;
        limits.thread_bytes = stack_bytes + (std::uint64_t{64} << 20);
    }
    return limits;
}
