/*
 * Turns recordings laid on one timeline into long-term pictures or arrays with one column per time
 * bin. place opens the recordings and settles the timeline and plan, and choose_pictures then
 * selects what to make. After that take reads samples in timeline order, make turns them into
 * finished columns or partial accumulators on the workers, and keep gathers these into the one
 * picture in making. A block marked finishes follows a picture's last samples and has it encoded,
 * written and listed. finish comes last, for the paths not yet listed and the files about the
 * whole run.
 */
#include "long_term_run.hpp"

#include "browser_playback.hpp"
#include "diagnostic.hpp"
#include "file_identity.hpp"
#include "long_term_bins.hpp"
#include "long_term_metadata.hpp"
#include "long_term_page.hpp"
#include "long_term_picture.hpp"
#include "long_term_plan.hpp"
#include "long_term_timeline.hpp"
#include "npy_encoder.hpp"
#include "ordered_pipeline.hpp"
#include "output_file.hpp"
#include "png_encoder.hpp"
#include "recording_formats.hpp"
#include "recording_jobs.hpp"
#include "recording_list.hpp"
#include "recording_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace {

// The samples of one bin's stretch (or of a piece of whole segments of a
// long one) within a block.
struct bin_piece {
    // Counted along the whole timeline; keep subtracts the picture's first bin to get the column.
    std::int64_t bin = 0;
    std::int64_t offset = 0; // in the block's samples
    std::int64_t frame_num = 0;
    bool whole = false; // every frame of the bin, in one piece: its column is final
};

// Blocks of samples, kept from block to block: a block is read on the
// calling thread and dropped on a worker, and memory freed on another
// thread than it was taken on is given back to the system and faulted in
// afresh, which cost more than the transforms.
struct sample_pool {
    // Guards free, which the calling thread takes from and workers give back to.
    std::mutex mutex;
    std::vector<std::vector<double>> free;
};

// A block's samples, given back to their pool when dropped.
struct pooled_samples {
    pooled_samples() = default;
    // The buffer taken keeps its old size and values, so the user must resize and overwrite it, as
    // read_block does. With an empty pool, values starts as an empty vector.
    explicit pooled_samples(sample_pool& owner) : pool(&owner) {
        const std::lock_guard<std::mutex> lock(owner.mutex);
        if (!owner.free.empty()) {
            values = std::move(owner.free.back());
            owner.free.pop_back();
        }
    }
    // The source's pool becomes null, so its destructor gives nothing back and a buffer enters the
    // pool once.
    pooled_samples(pooled_samples&& other) noexcept
        : values(std::move(other.values)), pool(std::exchange(other.pool, nullptr)) {}
    // Swapping leaves the old buffer with the source, whose destructor then returns it to its own
    // pool.
    pooled_samples& operator=(pooled_samples&& other) noexcept {
        std::swap(values, other.values);
        std::swap(pool, other.pool);
        return *this;
    }
    pooled_samples(const pooled_samples&) = delete;
    pooled_samples& operator=(const pooled_samples&) = delete;
    // The pool must outlive the samples taken from it, since it is locked and written here.
    ~pooled_samples() {
        if (pool != nullptr) {
            const std::lock_guard<std::mutex> lock(pool->mutex);
            pool->free.push_back(std::move(values));
        }
    }
    std::vector<double> values;
    sample_pool* pool = nullptr;
};

// What the calling thread hands to a worker: a recording's samples and the
// pieces they hold, all of one picture; or, with `finishes`, only that the
// picture has all its bins.
struct bin_block {
    std::size_t recording = 0;
    std::int64_t picture = -1;
    bool finishes = false;
    pooled_samples samples;
    std::vector<bin_piece> pieces;
};

// Either column or partial carries the result, as whole tells; the other is left empty.
struct bin_result {
    std::int64_t bin = 0;
    bool whole = false;
    std::vector<double> column; // a whole bin's
    bin_accumulator partial;    // another's, to be merged with the rest of its bin
};

struct made_block {
    std::int64_t picture = -1;
    bool finishes = false;
    std::vector<bin_result> bins;
};

// Buffers kept between calls so that they need not be allocated again. Nothing here is locked, so
// one thread at a time may use a given object.
struct worker_scratch {
    power_scratch power;
    long_term_scratch picture;
    png_scratch png;
    matrix<float> decibels;
};

// The picture whose bins are being kept: one at a time.
struct picture_in_making {
    std::int64_t picture = -1;
    matrix<double> power;                            // bins x rows, NaN where none came
    std::vector<std::uint8_t> gap;                   // per bin: no segment came
    std::map<std::int64_t, bin_accumulator> partial; // by bin within the picture
};

// Where the calling thread is in the deployment.
struct reading_cursor {
    std::size_t placed = 0; // the recording at hand, in time order
    // The lowest value lets the max in pass_unwanted move the cursor to the first recording's
    // start, even if that lies before frame 0.
    std::int64_t frame = std::numeric_limits<std::int64_t>::min(); // on the timeline
    std::optional<recording> source;
    frame_block frames;
    std::int64_t read_upto = 0;     // frames of the recording read so far
    std::vector<double> tail;       // the last frames read, for pieces that overlap
    std::int64_t open_picture = -1; // blocks handed on and not yet finished
    std::optional<bin_block> held;  // taken behind a finishing item
};

} // namespace

// The state of one run, shared by its steps. timeline, plan, wanted and inputs are filled before
// the blocks start and only read from then on. cursor belongs to take, making and keeping belong
// to keep, and make writes to no member but its own worker's entry in workers, which is why these
// need no lock; the pool has its own.
struct long_term_run {
    long_term_run(const run_settings& given, const machine_limits& limits, std::ostream& out_stream,
                  std::ostream& err_stream)
        : settings(given), machine(limits), out(out_stream), err(err_stream) {}

    void place(std::istream& in);
    void choose_pictures();
    std::optional<bin_block> take();
    made_block make(const bin_block& block, std::size_t worker);
    void keep(made_block made);
    void finish();

    // Held by reference, like the streams, so the caller's objects must outlive the run; machine
    // is a copy.
    const run_settings& settings;
    const machine_limits machine;
    std::ostream& out;
    std::ostream& err;
    run_outcome outcome;
    long_term_timeline timeline;
    long_term_plan plan;
    std::string out_prefix;
    // The ascending order is a precondition of the binary searches in wanted_picture and
    // pass_unwanted.
    std::vector<std::int64_t> wanted;   // pictures this run makes, ascending
    std::vector<std::int64_t> existing; // pictures of its share kept as they are (-k)
    // How many entries of existing have had their path printed; write_and_list and finish both
    // advance it.
    std::size_t existing_listed = 0;
    std::vector<read_input> inputs; // the list and the recordings: no output replaces them
    std::vector<worker_scratch> workers;
    worker_scratch keeping; // keeps run one at a time, on whichever worker
    sample_pool pool;

  private:
    std::vector<listed_recording> gather(std::istream& in);
    void add_listed(const std::string& name, std::vector<listed_recording>& listed);
    std::optional<bin_block> next_block();
    bool pass_unwanted(const placed_recording& placed);
    bin_block block_at(const placed_recording& placed);
    void read_block(const placed_recording& placed, std::int64_t first, bin_block& block);
    void fail_recording(const std::string& name, const std::string& why);
    void finish_picture();
    std::vector<std::uint8_t> picture_file(worker_scratch& scratch);
    void write_and_list(std::int64_t picture, const std::vector<std::uint8_t>& bytes);
    void list(const std::string& path);
    void write_page();

    reading_cursor cursor;
    picture_in_making making;
};

namespace {

bool wanted_picture(const std::vector<std::int64_t>& wanted, std::int64_t picture) {
    return std::binary_search(wanted.begin(), wanted.end(), picture);
}

} // namespace

// Reads what placing needs from the recording and closes it again; read_block opens it anew for
// the samples. Whatever goes wrong is passed to fail_recording, which ends a run of a single
// recording and lets a batch go on to the next name.
void long_term_run::add_listed(const std::string& name, std::vector<listed_recording>& listed) {
    try {
        if (name == "-") {
            // Placed before it is read, a recording is opened twice.
            throw std::runtime_error("a long-term run places its recordings before reading "
                                     "them, which standard input does not allow: save it to a "
                                     "file");
        }
        const recording opened = open_recording(name);
        const recording_properties& p = opened.properties;
        // A negative frame count stands for a length unknown until decoding.
        if (p.frame_num < 0) {
            throw std::runtime_error("'" + name +
                                     "': its length is not known before it is decoded, which a "
                                     "long-term run needs to place it: decode it to WAV first");
        }
        // Noted before placing, so a recording later left off the timeline is among the inputs
        // too.
        if (const auto identity = identity_of_path(name)) {
            inputs.push_back({*identity, "the recording '" + name + "'"});
        }
        listed_recording entry{name, p.frame_num, p.sample_rate, p.channel_num, p.full_scale,
                               {},   {}};
        entry.start = recording_start_time(name);
        entry.why_silent = why_browsers_cannot_play(opened);
        // Damaged start data costs a warning, not the recording: the entry is still added, with
        // the start found elsewhere or with none.
        if (!entry.start.damaged.empty()) {
            err << diagnostic_line("'" + name + "': " + entry.start.damaged +
                                       (entry.start.time
                                            ? ": its start is taken from its " + entry.start.source
                                            : std::string(": it has no start time")),
                                   "warning")
                << std::flush;
        }
        listed.push_back(std::move(entry));
    } catch (const std::exception& e) {
        fail_recording(name, e.what());
    }
}

std::vector<listed_recording> long_term_run::gather(std::istream& in) {
    std::vector<listed_recording> listed;
    if (!settings.batch) {
        add_listed(settings.wav_filename, listed);
        return listed;
    }
    recording_list list;
    open_recording_list(list, settings.wav_filename, settings.zero_terminated ? '\0' : '\n', in);
    const bool standard_input = settings.wav_filename == "-";
    // Standard input has no path, so the list is identified through its descriptor, which covers a
    // list redirected from a file.
    const auto identity = standard_input ? identity_of_descriptor(STDIN_FILENO)
                                         : identity_of_path(settings.wav_filename);
    if (identity) {
        inputs.push_back({*identity, standard_input ? "the list on standard input"
                                                    : "the list '" + settings.wav_filename + "'"});
    }
    while (const std::optional<std::string> entry = next_entry(list)) {
        add_listed(*entry, listed);
    }
    return listed;
}

// Puts the name in front unless the reason already quotes it. Without a batch it throws, so
// callers in that case don't return from here; in a batch it reports, counts the failure and
// returns.
void long_term_run::fail_recording(const std::string& name, const std::string& why) {
    const std::string message =
        why.find("'" + name + "'") != std::string::npos ? why : "'" + name + "': " + why;
    if (!settings.batch) {
        throw std::runtime_error(message);
    }
    err << diagnostic_line(message) << std::flush;
    ++outcome.failed_recording_num;
}

// Must run first: the timeline needs the properties of the recordings, the plan needs the
// timeline, and the number of workers comes from the plan.
void long_term_run::place(std::istream& in) {
    create_output_directory(settings.out_dir);
    remove_stale_temporary_files(settings.out_dir);
    out_prefix = settings.out_dir.empty() ? "" : settings.out_dir + "/";
    const std::vector<listed_recording> listed = gather(in);
    std::vector<left_off> left;
    timeline = place_recordings(listed, *settings.long_term, settings.step_seconds, left);
    // In a batch each of these counts as a failed recording; a single recording left off ends the
    // run here with its reason.
    for (const left_off& entry : left) {
        fail_recording(entry.name, "left off the deployment: " + entry.why);
    }
    // Going on would leave nothing to picture. The list is named as the cause only if none of its
    // entries could be opened; otherwise they were opened but left off.
    if (timeline.recordings.empty()) {
        throw std::runtime_error(listed.empty() && settings.batch
                                     ? "the list '" + settings.wav_filename +
                                           "' names no recording that could be opened"
                                     : "no recording to picture");
    }
    // A lone recording needs no warning, as there is no order between recordings to doubt.
    if (settings.batch && !timeline.origin && timeline.recordings.size() > 1) {
        err << diagnostic_line("no recording has a start time (bext, GUANO or YYYYMMDD_HHMMSS "
                               "in its name): they lie end to end from second 0 in list order",
                               "warning")
            << std::flush;
    }
    plan = plan_long_term(settings, timeline, machine);
    workers.resize(plan.worker_num);
}

void long_term_run::choose_pictures() {
    for (std::size_t i = 0; i < timeline.pictures.size(); ++i) {
        const std::int64_t picture = timeline.pictures[i];
        // Shares go by position in timeline.pictures, not by picture number, so stretches without
        // pictures don't make them uneven. With a shard_count of 3, shard_index 1 gets positions
        // 1, 4, 7 and so on.
        if (settings.shard_count > 0 &&
            static_cast<std::int64_t>(i) % settings.shard_count != settings.shard_index) {
            continue;
        }
        // Tested after the share is settled, so files already there never change which pictures
        // fall to which shard.
        if (settings.skip_existing &&
            final_file_exists(out_prefix + picture_name(timeline, picture, plan.extension))) {
            existing.push_back(picture);
        } else {
            wanted.push_back(picture);
        }
    }
}

// Hands on the blocks of next_block and puts a finishing item after the last one of each picture.
// Blocks of pictures 4, 4, 6 come out as 4, 4, finish 4, 6, finish 6, and then nothing. An empty
// result ends the run.
std::optional<bin_block> long_term_run::take() {
    // The block that showed the previous picture to be complete was held back behind its finishing
    // item; it goes out now and opens its own picture.
    if (cursor.held) {
        std::optional<bin_block> block = std::move(cursor.held);
        cursor.held.reset();
        cursor.open_picture = block->picture;
        return block;
    }
    std::optional<bin_block> block = next_block();
    const std::int64_t open = cursor.open_picture;
    // Either the samples have run out or the next block is of another picture. In the first case
    // held stays empty, and the next call finds no block and no open picture.
    if (open >= 0 && (!block || block->picture != open)) {
        cursor.held = std::move(block);
        cursor.open_picture = -1;
        bin_block finishing;
        finishing.picture = open;
        finishing.finishes = true;
        return finishing;
    }
    if (block) {
        cursor.open_picture = block->picture;
    }
    return block;
}

// Moves the cursor past bins of pictures this run does not make; false
// when the recording has no more that it does.
bool long_term_run::pass_unwanted(const placed_recording& placed) {
    const std::int64_t end = placed.first_frame + placed.frame_num;
    const std::int64_t per_picture = timeline.bins_per_picture;
    // Goes forward to the start of a recording that follows a gap and stays put within one already
    // begun.
    cursor.frame = std::max(cursor.frame, placed.first_frame);
    while (cursor.frame < end) {
        const std::int64_t picture = bin_of_frame(timeline, cursor.frame) / per_picture;
        if (wanted_picture(wanted, picture)) {
            return true;
        }
        // Jumps straight to the next wanted picture. With 100 bins per picture, pictures 2 and 5
        // wanted and the cursor in picture 3, it moves to the first frame of bin 500; the loop
        // then checks whether the recording reaches that far.
        const auto next = std::upper_bound(wanted.begin(), wanted.end(), picture);
        if (next == wanted.end()) {
            return false;
        }
        cursor.frame = bin_first_frame(timeline, *next * per_picture);
    }
    return false;
}

// Gives the next block from the recording at hand, or moves to the next recording when this one
// has no more wanted bins or fails. After a failure the rest of the recording is dropped, while
// blocks already handed on still count.
std::optional<bin_block> long_term_run::next_block() {
    while (cursor.placed < timeline.recordings.size()) {
        const placed_recording& placed = timeline.recordings[cursor.placed];
        if (pass_unwanted(placed)) {
            try {
                return block_at(placed);
            } catch (const std::exception& e) {
                fail_recording(placed.name, e.what());
            }
        }
        // An empty source makes read_block open the next recording and clear the tail of this one.
        cursor.source.reset();
        cursor.read_upto = 0;
        ++cursor.placed;
    }
    return std::nullopt;
}

// Gathers the bins from the cursor on into one block, stopping at the end of the recording or
// picture or when block_frames would be passed. A stretch longer than block_frames is instead cut
// into pieces, each returned as a block of its own.
bin_block long_term_run::block_at(const placed_recording& placed) {
    const std::int64_t end = placed.first_frame + placed.frame_num;
    const std::int64_t first = cursor.frame;
    const std::int64_t picture = bin_of_frame(timeline, first) / timeline.bins_per_picture;
    const std::int64_t picture_end =
        bin_first_frame(timeline, (picture + 1) * timeline.bins_per_picture);
    const segment_layout& layout = plan.analysis.layout;
    bin_block block;
    block.recording = cursor.placed;
    block.picture = picture;
    block.samples = pooled_samples(pool);
    std::int64_t at = first;
    while (at < std::min(end, picture_end)) {
        const std::int64_t bin = bin_of_frame(timeline, at);
        const std::int64_t bin_start = bin_first_frame(timeline, bin);
        const std::int64_t bin_end = bin_first_frame(timeline, bin + 1);
        // The stretch is the part of the bin that this recording covers; another recording may
        // fill the rest.
        const std::int64_t stretch_start = std::max(bin_start, placed.first_frame);
        const std::int64_t stretch_end = std::min(bin_end, end);
        // Judged by the whole stretch and not by what is left of it, so the last piece of a long
        // one is still handled as a piece.
        const bool split = stretch_end - stretch_start > plan.block_frames;
        if (!split) {
            // An empty block takes the stretch in any case, since an unsplit one fits, so each
            // call gets ahead.
            if (!block.pieces.empty() && stretch_end - first > plan.block_frames) {
                break;
            }
            block.pieces.push_back({bin, at - first, stretch_end - at,
                                    stretch_start == bin_start && stretch_end == bin_end});
            at = stretch_end;
            continue;
        }
        // Hand on the short bins first; the next call starts at the long stretch.
        if (!block.pieces.empty()) {
            break;
        }
        // Pieces of whole segments from stretch_start on, each sharing
        // length - hop frames with the next.
        const std::int64_t per_piece =
            std::max<std::int64_t>(1, (plan.block_frames - layout.length) / layout.hop + 1);
        // With segments of 1024, a hop of 256 and block_frames of 4096, a piece holds (4096 -
        // 1024) / 256 + 1 = 13 segments, or 12 * 256 + 1024 = 4096 frames. The next piece starts
        // 13 * 256 = 3328 frames on, and 768 frames are shared.
        const std::int64_t piece_frames = (per_piece - 1) * layout.hop + layout.length;
        const std::int64_t piece_end = std::min(stretch_end, at + piece_frames);
        // What is left may be shorter than a segment and then yields no piece. The block goes out
        // empty, which read_block and make both handle.
        if (piece_end - at >= layout.length) {
            block.pieces.push_back({bin, 0, piece_end - at, false});
        }
        // Once a piece reaches the end of the stretch, its remaining segments are covered, so the
        // cursor goes to the next bin instead of stepping back by the shared frames.
        at = at + piece_frames >= stretch_end ? stretch_end : at + per_piece * layout.hop;
        cursor.frame = at;
        read_block(placed, first, block);
        return block;
    }
    cursor.frame = at;
    read_block(placed, first, block);
    return block;
}

// Fills the block's samples from frame first to the end of its furthest piece, taking frames
// already read from the tail and the rest from the recording. A short read throws, and next_block
// then gives up the recording.
void long_term_run::read_block(const placed_recording& placed, std::int64_t first,
                               bin_block& block) {
    std::int64_t end = first;
    for (const bin_piece& piece : block.pieces) {
        end = std::max(end, first + piece.offset + piece.frame_num);
    }
    if (!cursor.source) {
        cursor.source = open_recording(placed.name);
        cursor.read_upto = 0;
        cursor.tail.clear();
    }
    const std::int64_t from = first - placed.first_frame; // within the recording
    const std::int64_t to = end - placed.first_frame;
    std::vector<double>& samples = block.samples.values;
    samples.resize(static_cast<std::size_t>(to - from));
    // What an earlier block read already: the frames pieces share.
    const std::int64_t tail_first =
        cursor.read_upto - static_cast<std::int64_t>(cursor.tail.size());
    // After a first piece of frames 0 to 4095 with segments of 1024, the tail starts at 3072. A
    // next piece from 3328 copies frames 3328 to 4095 from index 256 on, and reading resumes at
    // 4096, so no frame is asked for twice.
    std::int64_t next = from;
    for (; next < std::min(to, cursor.read_upto); ++next) {
        samples[static_cast<std::size_t>(next - from)] =
            cursor.tail[static_cast<std::size_t>(next - tail_first)];
    }
    if (next < to) {
        recording& source = *cursor.source;
        double* into = samples.data() + (next - from);
        // A stream can prove shorter than its header says, so anything but a whole window counts
        // as a failure of the recording.
        if (source.properties.is_stream) {
            if (read_stream_channel(source, plan.channel, next, to - next, into, cursor.frames) !=
                stream_window::whole) {
                throw std::runtime_error("'" + placed.name +
                                         "' ended before the frames its header declares");
            }
        } else {
            read_channel(source, plan.channel, next, to - next, into, cursor.frames);
        }
        cursor.read_upto = to;
    }
    // One segment's length is enough, as the next piece goes back by length - hop frames, which is
    // less. A block shorter than that is kept entire.
    const std::size_t keep =
        static_cast<std::size_t>(std::min<std::int64_t>(plan.analysis.layout.length, to - from));
    cursor.tail.assign(samples.end() - static_cast<std::ptrdiff_t>(keep), samples.end());
}

// Runs on several workers at once. A finishing item passes through unchanged, so that it reaches
// keep in its place behind the picture's blocks.
made_block long_term_run::make(const bin_block& block, std::size_t worker) {
    made_block made;
    made.picture = block.picture;
    made.finishes = block.finishes;
    if (block.finishes) {
        return made;
    }
    worker_scratch& scratch = workers[worker];
    const placed_recording& placed = timeline.recordings[block.recording];
    // Samples divided by the full scale, a power of 2: exactly the powers
    // divided by its square.
    const double factor = settings.full_scale ? 1.0 / placed.full_scale : 1.0;
    const int row_num = plan.analysis.axis.row_num;
    for (const bin_piece& piece : block.pieces) {
        const double* samples = block.samples.values.data() + piece.offset;
        // Offsets count from the piece's first frame. The lambda points into the block's samples
        // and is valid only while the block is.
        const sample_source read = [samples, factor](std::int64_t offset, std::int64_t count,
                                                     double* into) {
            if (factor == 1.0) {
                std::copy(samples + offset, samples + offset + count, into);
                return;
            }
            for (std::int64_t i = 0; i < count; ++i) {
                into[i] = samples[offset + i] * factor;
            }
        };
        bin_result result;
        result.bin = piece.bin;
        result.whole = piece.whole;
        // Sized and reset for the statistic before add_stretch adds to it.
        clear_bin(result.partial, row_num, plan.statistic);
        add_stretch(read, piece.frame_num, plan.analysis, plan.sample_rate, plan.statistic,
                    scratch.power, result.partial);
        // No other piece can add to a whole bin, so its column is worked out here in parallel and
        // the accumulator dropped. A part of a bin must keep its accumulator, since finished
        // columns could not be merged.
        if (piece.whole) {
            result.column.resize(static_cast<std::size_t>(row_num));
            bin_column(result.partial, row_num, plan.statistic, result.column.data());
            result.partial = bin_accumulator{};
        }
        made.bins.push_back(std::move(result));
    }
    return made;
}

// Needs the results in the order take gave them: one picture's blocks together, then its finishing
// item. A block of another picture resets the store, so mixed blocks would lose columns.
void long_term_run::keep(made_block made) {
    if (made.finishes) {
        finish_picture();
        return;
    }
    const int row_num = plan.analysis.axis.row_num;
    const std::int64_t per_picture = timeline.bins_per_picture;
    if (making.picture != made.picture) {
        making.picture = made.picture;
        // The matrix is reused from picture to picture, so the old values must be overwritten.
        // Columns start as NaN and marked as gaps, which is what bins that no recording reaches
        // remain.
        making.power.resize(static_cast<int>(per_picture), row_num);
        std::fill(making.power.values.begin(), making.power.values.end(),
                  std::numeric_limits<double>::quiet_NaN());
        making.gap.assign(static_cast<std::size_t>(per_picture), 1);
        making.partial.clear();
    }
    for (bin_result& result : made.bins) {
        // With 100 bins per picture, bin 437 of picture 4 is column 37.
        const std::int64_t local = result.bin - made.picture * per_picture;
        if (result.whole) {
            std::copy(result.column.begin(), result.column.end(),
                      making.power.row(static_cast<int>(local)));
            making.gap[static_cast<std::size_t>(local)] = 0;
            continue;
        }
        // Several results can share a bin: the pieces of a long stretch, or the parts two
        // recordings cover. The first one sets up the accumulator and each is merged into it.
        const auto [found, added] = making.partial.try_emplace(local);
        if (added) {
            clear_bin(found->second, row_num, plan.statistic);
        }
        merge_bins(found->second, result.partial, plan.statistic);
    }
}

// Turns the merged bins into columns, which has to wait until now because a later block could
// still add to them, then encodes and writes the picture.
void long_term_run::finish_picture() {
    const int row_num = plan.analysis.axis.row_num;
    for (auto& [local, bin] : making.partial) {
        bin_column(bin, row_num, plan.statistic, making.power.row(static_cast<int>(local)));
        // A bin can have samples and still be a gap, if no part of it was long enough for a
        // segment.
        making.gap[static_cast<std::size_t>(local)] = bin.segment_num > 0 ? 0 : 1;
    }
    making.partial.clear();
    // Uses the scratch set aside for keeping, since those in workers may be in use by make at the
    // same time.
    const std::vector<std::uint8_t> bytes = picture_file(keeping);
    write_and_list(making.picture, bytes);
    // Makes the next block start a fresh picture.
    making.picture = -1;
}

// An array is the decibels of the store, bins by rows, with no colours or scaling to picture
// height. A picture is encoded from rows that long_term_row colours one by one as the encoder asks
// for them.
std::vector<std::uint8_t> long_term_run::picture_file(worker_scratch& scratch) {
    if (plan.format == output_format::npy) {
        long_term_decibels(making.power, plan.style.scale.power_factor, scratch.decibels);
        return encode_npy(scratch.decibels);
    }
    prepare_long_term(making.power, plan.style.scale, plan.rows, scratch.picture);
    const int cols = static_cast<int>(timeline.bins_per_picture);
    return encode_png(
        plan.rows, cols, 3,
        [this, &scratch](int y, std::uint8_t* row) {
            long_term_row(scratch.picture, plan.style.colours, making.gap, y, scratch.picture, row);
        },
        scratch.png);
}

// Flushed after each path so that a reader of the output can use the file at once. A failed output
// stream ends the run.
void long_term_run::list(const std::string& path) {
    out << path << (settings.zero_terminated ? '\0' : '\n') << std::flush;
    if (!out) {
        throw std::runtime_error("cannot write to standard output");
    }
}

void long_term_run::write_and_list(std::int64_t picture, const std::vector<std::uint8_t>& bytes) {
    // Paths of kept pictures are slotted in so that the listing stays in timeline order: with 2
    // and 5 kept and 4 just made, 2 is printed first and 5 waits.
    for (; existing_listed < existing.size() && existing[existing_listed] < picture;
         ++existing_listed) {
        list(out_prefix + picture_name(timeline, existing[existing_listed], plan.extension));
    }
    const std::string path = out_prefix + picture_name(timeline, picture, plan.extension);
    try {
        // The inputs go along so that a recording or the list is not overwritten by an output. A
        // file_write_error costs this one picture, which is counted and not listed; other
        // exceptions go on up and end the run.
        replace_file(path, bytes, plan.format == output_format::npy ? "array" : "picture", inputs,
                     recording_container_name);
    } catch (const file_write_error& e) {
        ++outcome.failed_write_num;
        err << diagnostic_line(e.what()) << std::flush;
        return;
    }
    ++outcome.written_num;
    list(path);
}

void long_term_run::finish() {
    // Kept pictures that come after the last one made, or all of them if none was made.
    for (; existing_listed < existing.size(); ++existing_listed) {
        list(out_prefix + picture_name(timeline, existing[existing_listed], plan.extension));
    }
    if (settings.metadata) {
        const std::string text = long_term_metadata_text(timeline, plan);
        replace_file(out_prefix + long_term_metadata_name,
                     reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "metadata",
                     inputs, recording_container_name);
    }
    if (settings.index) {
        write_page();
    }
}

// A page that cannot be written is counted with the failed pictures, and the outcome is still
// returned.
void long_term_run::write_page() {
    const std::string html = deployment_page_html(long_term_page(settings, timeline, plan));
    try {
        replace_file(out_prefix + "index.html", reinterpret_cast<const std::uint8_t*>(html.data()),
                     html.size(), "page", inputs, recording_container_name);
    } catch (const file_write_error& e) {
        ++outcome.failed_write_num;
        err << diagnostic_line(e.what()) << std::flush;
    }
}

// The count passed to run_in_order is no real limit: the run ends when take returns nothing. The
// workers must have been sized by place, as their number is passed here.
run_outcome run_long_term(const run_settings& settings, const machine_limits& machine,
                          std::ostream& out, std::ostream& err, std::istream& in) {
    long_term_run run{settings, machine, out, err};
    run.place(in);
    run.choose_pictures();
    run_in_order(
        std::numeric_limits<std::int64_t>::max(), run.workers.size(),
        [&run](std::int64_t) { return run.take(); },
        [&run](const bin_block& block, std::size_t worker) { return run.make(block, worker); },
        [&run](std::int64_t, made_block made) { run.keep(std::move(made)); });
    run.finish();
    return run.outcome;
}
