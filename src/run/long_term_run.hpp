#pragma once

#include "machine_limits.hpp"
#include "run_outcome.hpp"
#include "run_settings.hpp"

#include <iosfwd>

// A long-term run (settings.long_term): the recording, or a batch's list as
// one deployment, placed on one timeline by start time; each recording read
// once, in order, a block of bins at a time; the blocks' bins made on every
// core; each picture (or array) written and its path printed as soon as its
// last bin is kept, so that one picture at a time is held. A recording
// left off the timeline or failing to read is reported by name and the run
// goes on; the bins it would have filled are gaps.
run_outcome run_long_term(const run_settings& settings, const machine_limits& machine,
                          std::ostream& out, std::ostream& err, std::istream& in);
