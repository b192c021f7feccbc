#pragma once

#include "png_encoder.hpp"

// How pictures were encoded before the method made for them: the Up filter
// and a general-purpose deflate (ISA-L, level 1), for comparing the two in
// benchmarks and tests. The compressor's state and working memory are kept
// in scratch.other_writer_state, reused from image to image.
png_method general_png_method();
