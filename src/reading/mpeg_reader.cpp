#include "mpeg_reader.hpp"

#include "refusal.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

void mpeg_reader::closer::operator()(mpg123_handle_struct* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
}

mpeg_reader open_mpeg(file_descriptor file) {
    // Fills the library's tables once; repeated calls are harmless.
    if (mpg123_init() != MPG123_OK) {
        refuse("the MPEG decoder cannot start");
    }
    mpeg_reader reader;
    reader.file = std::move(file);
    int error = MPG123_OK;
    reader.decoder.reset(mpg123_new(nullptr, &error));
    if (!reader.decoder) {
        refuse(std::string("the MPEG decoder cannot start: ") + mpg123_plain_strerror(error));
    }
    mpg123_handle* decoder = reader.decoder.get();
    // As libsndfile sets it up, so that both give the same samples: no
    // resampling, floats, the encoder's delay and padding taken off by a
    // LAME/Info tag. Streams joined after the first are decoded on, as
    // players do, and a damaged stretch resynchronised after, however long.
    mpg123_param(decoder, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS,
                 0.0);
    mpg123_param(decoder, MPG123_RESYNC_LIMIT, -1, 0.0);
    if (mpg123_open_fd(decoder, reader.file.fd) != MPG123_OK) {
        refuse(std::string("not MPEG audio it can decode: ") + mpg123_strerror(decoder));
    }
    long rate = 0;
    int channel_num = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder, &rate, &channel_num, &encoding) != MPG123_OK) {
        refuse(std::string("no MPEG audio frame it can decode: ") + mpg123_strerror(decoder));
    }
    if (rate <= 0 || channel_num <= 0) {
        refuse("invalid MPEG audio format: " + std::to_string(rate) + " Hz, " +
               std::to_string(channel_num) + " channels");
    }
    // Floats at any rate: a frame of another format then says so, and is
    // not a failure to set up the output.
    mpg123_format_none(decoder);
    const long* rates = nullptr;
    std::size_t rate_num = 0;
    mpg123_rates(&rates, &rate_num);
    for (std::size_t i = 0; i < rate_num; ++i) {
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_getformat(decoder, &rate, &channel_num, &encoding) != MPG123_OK) {
        refuse(std::string("no MPEG audio frame it can decode: ") + mpg123_strerror(decoder));
    }
    reader.sample_rate = static_cast<int>(rate);
    reader.channel_num = channel_num;
    long encoder_delay = -1;
    double unused = 0.0;
    mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoder_delay, &unused);
    const off_t length = mpg123_length(decoder);
    if (encoder_delay >= 0 && length > 0) {
        reader.declared_frame_num = length;
    }
    return reader;
}

namespace {

std::string decoder_failure(mpg123_handle* decoder) {
    return std::string("the MPEG decoder fails: ") + mpg123_strerror(decoder);
}

// What a decoded MPEG frame is, by where it begins.
enum class frame_fit {
    placed,      // at its time: right after the frame before, or whole frames later
    passed_over, // in a damaged stretch, a header where none is: not audio
    unknown,     // after damage whose duration the bytes do not say
};

// Damaged bytes may look like a frame header now and then; a stretch
// longer than this gives up.
constexpr int longest_damaged_frame_run = 64;

// Checks where the MPEG frame just decoded began against where the one
// before it ended: bytes skipped there held lost frames, as many as their
// size says at a constant bit rate and layer.
frame_fit fit_frame(mpeg_reader& reader, const mpg123_frameinfo2& info, std::int64_t at) {
    std::int64_t skipped = reader.next_offset < 0 ? 0 : at - reader.next_offset;
    // An ID3 tag between frames: where one joined file ends and the next
    // begins, however long the tag.
    if ((mpg123_meta_check(reader.decoder.get()) & MPG123_NEW_ID3) != 0) {
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        mpg123_id3(reader.decoder.get(), &v1, &v2); // and the news is taken
        reader.constant_kbps = -1;
        skipped = 0;
    }
    const int spf = mpg123_spf(reader.decoder.get());
    // Frames of one bit rate differ by a padding byte at most.
    const double frame_bytes = spf / 8.0 * info.bitrate * 1000.0 / static_cast<double>(info.rate);
    // Fewer bytes than half a frame (an ID3v1 tag) hold no audio.
    if (skipped > 0 && static_cast<double>(skipped) < frame_bytes / 2 &&
        reader.layer == info.layer) {
        skipped = 0;
    }
    if (skipped == 0) {
        const bool same = reader.constant_kbps == -1 ||
                          (reader.constant_kbps == info.bitrate && reader.layer == info.layer);
        reader.constant_kbps = same ? info.bitrate : 0;
        reader.layer = info.layer;
        reader.next_offset = at + info.framesize;
        return frame_fit::placed;
    }
    if (skipped < 0 || spf <= 0 || reader.constant_kbps <= 0) {
        return frame_fit::unknown;
    }
    const std::int64_t lost = std::llround(static_cast<double>(skipped) / frame_bytes);
    if (reader.constant_kbps != info.bitrate || reader.layer != info.layer ||
        std::abs(static_cast<double>(skipped) - static_cast<double>(lost) * frame_bytes) >
            2.0 + static_cast<double>(lost)) {
        return ++reader.passed_over_num > longest_damaged_frame_run ? frame_fit::unknown
                                                                    : frame_fit::passed_over;
    }
    reader.passed_over_num = 0;
    reader.next_offset = at + info.framesize;
    if (lost > 0) {
        note_lost_frames(reader.timeline, reader.timeline.position + reader.timeline.lost_ahead,
                         lost * spf, reader.sample_rate);
    }
    return frame_fit::placed;
}

// Decodes the next MPEG frame into `ready`, or notes why nothing follows.
void decode_next_frame(mpeg_reader& reader) {
    mpg123_handle* decoder = reader.decoder.get();
    off_t number = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int status = mpg123_decode_frame(decoder, &number, &audio, &bytes);
    const std::int64_t here = reader.timeline.position + reader.timeline.lost_ahead;
    if (status == MPG123_DONE) {
        reader.ended = true;
        return;
    }
    if (status == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channel_num = 0;
        int encoding = 0;
        mpg123_getformat(decoder, &rate, &channel_num, &encoding);
        reader.foreign = rate != reader.sample_rate || channel_num != reader.channel_num;
        // Right after the last frame: a joined stream of another format.
        // After skipped bytes: a damaged stretch that looks like frames,
        // passed over until frames of the recording's format come again.
        if (reader.foreign && mpg123_framepos(decoder) == reader.next_offset) {
            reader.failure = format_change(here, reader.sample_rate, reader.channel_num,
                                           static_cast<int>(rate), channel_num);
        }
    } else if (status != MPG123_OK) {
        reader.failure = decoder_failure(decoder);
    } else if (reader.foreign) {
        return;
    } else {
        mpg123_frameinfo2 info{};
        mpg123_info2(decoder, &info);
        const frame_fit fit = fit_frame(reader, info, mpg123_framepos(decoder));
        if (fit == frame_fit::passed_over) {
            return;
        }
        if (fit == frame_fit::unknown) {
            reader.failure = "damaged at " + clock_text(here, reader.sample_rate) +
                             ": the time of what follows is not known, so it is not pictured";
        }
    }
    if (!reader.failure.empty()) {
        reader.ended = true;
        return;
    }
    const auto* frames = reinterpret_cast<const float*>(audio);
    reader.ready.assign(frames, frames + bytes / sizeof(float));
    reader.ready_at = 0;
}

} // namespace

std::int64_t next_mpeg_frames(mpeg_reader& reader, std::int64_t frame_num, frame_block& block) {
    const auto channel_num = static_cast<std::size_t>(reader.channel_num);
    while (reader.ready_at == reader.ready.size() && reader.timeline.lost_ahead == 0 &&
           !reader.ended) {
        decode_next_frame(reader);
    }
    if (reader.timeline.lost_ahead > 0) {
        return 0;
    }
    if (reader.ready_at == reader.ready.size()) {
        if (!reader.failure.empty()) {
            refuse(reader.failure);
        }
        return 0;
    }
    const std::int64_t got =
        std::min(static_cast<std::int64_t>((reader.ready.size() - reader.ready_at) / channel_num),
                 block_frame_num(reader.channel_num * std::int64_t{sizeof(float)}, frame_num));
    const auto from = reader.ready.begin() + static_cast<std::ptrdiff_t>(reader.ready_at);
    block.float_32.assign(from, from + got * reader.channel_num);
    reader.ready_at += static_cast<std::size_t>(got) * channel_num;
    reader.timeline.position += got;
    return got;
}
