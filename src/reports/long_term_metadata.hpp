#pragma once

#include "long_term_plan.hpp"
#include "long_term_timeline.hpp"
#include "run_settings.hpp"

#include <string>

// The name of the file beside a long-term run's pictures or arrays that says
// how they were made and what each holds.
extern const char* const long_term_metadata_name;

// "mean", "median", "min", "max" or "p95": a statistic as --long-term takes it.
std::string statistic_text(const bin_statistic& statistic);

// Its JSON text: the analysis, the bins and their statistic, every
// recording placed (its start as its clock states it, its length), and for
// every picture of the deployment (every share's, whatever this run made):
// its file, its span, its columns' start times, the recordings it holds
// (which columns, which seconds), its gaps (runs of columns with no
// segment) and its partial columns (some audio, and how many seconds). A
// function of the timeline and plan alone, so that every share writes the
// same.
std::string long_term_metadata_text(const long_term_timeline& timeline, const long_term_plan& plan);
