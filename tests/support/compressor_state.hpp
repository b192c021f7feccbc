#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Memory of `bytes` (at least 1) for the compressor's stream state, placed
// where the compressed bytes cannot depend on it. ISA-L's level-1 matcher
// (2.30, in its SSE, AVX and AVX2 forms), at the start of every stream,
// hashes bits 16 to 47 of the state's address where it means to hash the
// input's third byte, so that position is filed under a slot that varies
// with the address; where that slot is one the input uses, a match is lost.
// The same rows then gave different streams from run to run and from worker
// to worker. The memory given lies at an address whose hash is one fixed
// value, the same for every worker of every run; where no such address can
// be had, it is ordinary memory. Throws std::bad_alloc.
std::shared_ptr<void> placed_compressor_state(std::size_t bytes);

// The hash ISA-L files that position under for a state at `address`, before
// it is masked to the size of the hash table.
std::uint32_t state_address_hash(std::uintptr_t address);
