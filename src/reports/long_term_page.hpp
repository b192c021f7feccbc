#pragma once

#include "deployment_page.hpp"
#include "long_term_plan.hpp"
#include "long_term_timeline.hpp"
#include "run_settings.hpp"

// What the page of a long-term run (--index) shows: every picture of the
// deployment (every share's, whatever this run made, as the metadata file
// lists them) one under another, each with the recordings it holds and
// their paths from the page's folder (settings.out_dir), its gaps, and the
// time axis, frequency axis and colour bar they share. A function of the
// timeline and plan alone, so that every share writes the same page.
deployment_page long_term_page(const run_settings& settings, const long_term_timeline& timeline,
                               const long_term_plan& plan);
