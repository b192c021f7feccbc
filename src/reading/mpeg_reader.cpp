/*
 * Decodes MPEG audio through libmpg123 into interleaved floats, a block at a time. open_mpeg
 * settles one output format from the first frame, and next_mpeg_frames then fills the caller's
 * block. A failure met midway is kept in the reader, so the frames decoded before it are returned
 * first and the next call throws.
 */
#include "mpeg_reader.hpp"

#include "refusal.hpp"

#include <mpg123.h>

#include <algorithm>
#include <string>

void mpeg_reader::closer::operator()(mpg123_handle_struct* handle) const {
    // Closing leaves a descriptor passed to mpg123_open_fd open; it still belongs to the reader's
    // `file`.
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
        // There is no handle to ask for the message here, so it comes from the code mpg123_new
        // set.
        refuse(std::string("the MPEG decoder cannot start: ") + mpg123_plain_strerror(error));
    }
    mpg123_handle* decoder = reader.decoder.get();
    // As libsndfile sets it up, so that both give the same samples: no
    // resampling, floats, the encoder's delay and padding taken off by a
    // LAME/Info tag, and no second stream glued on after the first.
    mpg123_param(decoder, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(decoder, MPG123_ADD_FLAGS,
                 MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0);
    if (mpg123_open_fd(decoder, reader.file.fd) != MPG123_OK) {
        refuse(std::string("not MPEG audio it can decode: ") + mpg123_strerror(decoder));
    }
    long rate = 0;
    int channel_num = 0;
    int encoding = 0;
    // This makes the library read up to the first frame, so input that opened but holds no audio
    // is found out here.
    if (mpg123_getformat(decoder, &rate, &channel_num, &encoding) != MPG123_OK) {
        refuse(std::string("no MPEG audio frame it can decode: ") + mpg123_strerror(decoder));
    }
    if (rate <= 0 || channel_num <= 0) {
        refuse("invalid MPEG audio format: " + std::to_string(rate) + " Hz, " +
               std::to_string(channel_num) + " channels");
    }
    // Clears the accepted formats so that only the rate and channels just found, as 32-bit floats,
    // are allowed from here on.
    mpg123_format_none(decoder);
    mpg123_format(decoder, rate, channel_num, MPG123_ENC_FLOAT_32);
    if (mpg123_getformat(decoder, &rate, &channel_num, &encoding) != MPG123_OK) {
        refuse(std::string("no MPEG audio frame it can decode: ") + mpg123_strerror(decoder));
    }
    reader.sample_rate = static_cast<int>(rate);
    reader.channel_num = channel_num;
    // Stays negative when no tag gives the delay; the length is then not taken as declared.
    long encoder_delay = -1;
    double unused = 0.0;
    mpg123_getstate(decoder, MPG123_ENC_DELAY, &encoder_delay, &unused);
    const off_t length = mpg123_length(decoder);
    if (encoder_delay >= 0 && length > 0) {
        reader.declared_frame_num = length;
    }
    return reader;
}

std::int64_t next_mpeg_frames(mpeg_reader& reader, std::int64_t frame_num, frame_block& block) {
    if (!reader.failure.empty()) {
        refuse(reader.failure);
    }
    const std::int64_t frame_bytes = std::int64_t{reader.channel_num} * std::int64_t{sizeof(float)};
    // Stereo floats take 8 bytes a frame, so a block holds at most 65536 / 8 = 8192 frames.
    const std::int64_t wanted = block_frame_num(frame_bytes, frame_num);
    // The vector keeps this size even if decoding stops early, so the caller must go by the
    // returned count.
    block.float_32.resize(static_cast<std::size_t>(wanted * reader.channel_num));
    auto* bytes = reinterpret_cast<unsigned char*>(block.float_32.data());
    const auto size = static_cast<std::size_t>(wanted * frame_bytes);
    std::size_t done = 0;
    while (done < size) {
        std::size_t got = 0;
        const int status = mpg123_read(reader.decoder.get(), bytes + done, size - done, &got);
        // Counted before the status is looked at, since a call that reports the end or an error
        // may also have delivered bytes.
        done += got;
        if (status == MPG123_DONE) {
            break;
        }
        if (status == MPG123_NEW_FORMAT) {
            reader.failure = "the MPEG stream changes its format midway";
        } else if (status != MPG123_OK) {
            reader.failure =
                std::string("the MPEG decoder fails: ") + mpg123_strerror(reader.decoder.get());
        }
        if (!reader.failure.empty()) {
            // Without one whole frame to give, it throws at once: returning 0 would look like the
            // end of the recording.
            if (done < static_cast<std::size_t>(frame_bytes)) {
                refuse(reader.failure);
            }
            break;
        }
    }
    const std::int64_t frames = static_cast<std::int64_t>(done) / frame_bytes;
    reader.position += frames;
    return frames;
}
