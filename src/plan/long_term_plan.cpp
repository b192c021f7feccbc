/*
 * Decides a long-term run before any sample is read: it checks the settings against the timeline,
 * refuses what cannot work, and fills one plan. The steps build on each other: the bin's length is
 * needed for the analysis, the analysis for the block size, and all of them, with the format and
 * the picture's height, for the memory estimate that sets the number of workers last.
 */
#include "long_term_plan.hpp"

#include "option_places.hpp"
#include "refusal.hpp"
#include "run_plan.hpp"

#include <algorithm>
#include <climits>

namespace {

// A block of samples in flight: 4 MiB of doubles, enough that a worker's
// share of reading and handing over is small beside its transforms.
constexpr std::int64_t block_frame_bound = std::int64_t{1} << 19;

void refuse_short_bins(const run_settings& settings, std::int64_t bin_frames, int rate,
                       std::int64_t segment) {
    refuse(option_place(settings, "long-term") + "--long-term " + settings.long_term->seconds_text +
           ": a bin of " + std::to_string(bin_frames) + " frames at " + std::to_string(rate) +
           " Hz is shorter than one segment of " + std::to_string(segment) +
           " samples: use bins of at least " + std::to_string(segment) + " frames");
}

// Bytes a picture holds while it is made: its bins' powers, its levels, its
// pixels filtered and compressed; an array's floats.
double picture_bytes_of(const long_term_timeline& timeline, const long_term_plan& plan) {
    const double bins = static_cast<double>(timeline.bins_per_picture);
    const double rows = static_cast<double>(plan.analysis.axis.row_num);
    const double powers = 8.0 * bins * rows;
    if (plan.format == output_format::npy) {
        return powers + 4.0 * bins * rows * 2.0;
    }
    return powers + bins * rows + 4.5 * bins * static_cast<double>(plan.rows);
}

// As many workers as asked for (or cores), fewer where their memory and the
// one picture kept at a time would not fit; refuses a picture that alone
// does not.
void fit_workers_to_memory(const run_settings& settings, const long_term_timeline& timeline,
                           const machine_limits& machine, long_term_plan& plan) {
    const segment_layout& layout = plan.analysis.layout;
    // Without a positive --jobs the machine's cores decide; the next line keeps at least one
    // worker even if that count is zero.
    plan.worker_num =
        settings.jobs > 0 ? static_cast<std::size_t>(settings.jobs) : machine.core_num;
    plan.worker_num = std::max<std::size_t>(plan.worker_num, 1);
    // Blocks in flight, a worker's scratch, and the one picture kept at a time.
    const double per_worker = 2.0 * 8.0 * static_cast<double>(plan.block_frames) +
                              64.0 * static_cast<double>(layout.length) + 8.0 * 1024.0 * 1024.0;
    // Reads the plan's format, rows and axis, so these must be set before this function is called.
    const double picture = picture_bytes_of(timeline, plan);
    const double memory = static_cast<double>(machine.memory_bytes);
    // Tests the least the run can do with, one picture and one worker, plus 16 MiB to spare. It
    // comes before the loop below, which stops at one worker without asking whether that one fits.
    if (picture + per_worker + 16.0 * 1024.0 * 1024.0 > memory) {
        refuse("a long-term picture of " + std::to_string(timeline.bins_per_picture) +
               " bins needs about " + std::to_string(static_cast<long long>(picture / 1048576.0)) +
               " MiB of memory, more than the " +
               std::to_string(static_cast<long long>(memory / 1048576.0)) +
               " MiB this process may use: use longer bins or shorter pictures");
    }
    // With blocks of 524,288 frames and segments of 256 samples a worker counts for about 16 MiB.
    // Given 100 MiB and a picture of 20 MiB, eight workers are cut to four, as five would need
    // just over 100.
    while (plan.worker_num > 1 &&
           picture + static_cast<double>(plan.worker_num) * per_worker > memory) {
        --plan.worker_num;
    }
}

} // namespace

long_term_plan plan_long_term(const run_settings& settings, const long_term_timeline& timeline,
                              const machine_limits& machine) {
    long_term_plan plan;
    // Channels count from 0, so the channel number itself is already out of range.
    if (settings.channel < 0 || settings.channel >= timeline.channel_num) {
        refuse(option_place(settings, "channel") + "channel " + std::to_string(settings.channel) +
               " is not in the recordings: they have " + std::to_string(timeline.channel_num) +
               " channel(s), 0 to " + std::to_string(timeline.channel_num - 1));
    }
    plan.channel = static_cast<int>(settings.channel);
    plan.sample_rate = static_cast<int>(timeline.sample_rate);
    plan.statistic = settings.long_term->statistic;
    // The first frame of bin 1 is also the length of bin 0, which stands for the bins' length in
    // the checks below.
    const std::int64_t bin_frames = bin_first_frame(timeline, 1);
    const std::int64_t segment = settings.segment.value_or(default_segment);
    // Checked before plan_analysis, so that a bin too short is refused in terms of --long-term.
    if (bin_frames < segment) {
        refuse_short_bins(settings, bin_frames, plan.sample_rate, segment);
    }
    plan.analysis = plan_analysis(settings, bin_frames, plan.sample_rate);
    const segment_layout& layout = plan.analysis.layout;
    // Checked again with the segment length the analysis settled on, which is the one the run
    // uses.
    if (bin_frames < layout.length) {
        refuse_short_bins(settings, bin_frames, plan.sample_rate, layout.length);
    }
    // A block is never shorter than a segment, so segments above 524,288 samples raise the block
    // size and, with it, the memory per worker.
    plan.block_frames = std::max<std::int64_t>(block_frame_bound, layout.length);
    // A centred bin must fit in one block with a frame to spare: at the usual 524,288 the longest
    // accepted is 524,287 frames. Bins without padding may be longer than a block.
    if (layout.pad > 0 && bin_frames + 1 > plan.block_frames) {
        refuse(option_place(settings, "long-term") + "--long-term " +
               settings.long_term->seconds_text + " with --center: bins of " +
               std::to_string(bin_frames) + " frames are longer than the " +
               std::to_string(plan.block_frames) +
               " read at once, and centred segments are padded at a bin's ends: use shorter bins "
               "or --center none");
    }
    plan.style.colours = settings.colormap;
    plan.style.scale = settings.levels;
    plan.format = settings.format;
    plan.full_scale = settings.full_scale;
    plan.like = settings.like;
    plan.extension = plan.format == output_format::npy ? ".npy" : ".png";
    // An array takes its height from the axis, so --size is neither checked nor used for it and
    // plan.rows stays 1.
    if (plan.format == output_format::png) {
        if (settings.size < 1 || settings.size > INT_MAX) {
            refuse(option_place(settings, "size") + "image size must be between 1 and " +
                   std::to_string(INT_MAX) + ", got " + std::to_string(settings.size));
        }
        plan.rows = static_cast<int>(settings.size);
    }
    // Comes last because it reads the analysis, block size, format and rows set above.
    fit_workers_to_memory(settings, timeline, machine, plan);
    return plan;
}
