#include "ogg_reader.hpp"

#include "number_text.hpp"
#include "refusal.hpp"

#include <ogg/ogg.h>
#include <opus_multistream.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Decoding trades a little copying (a page is kept whole when a link
// starts, decoded frames wait in `ready`) for reading every input, a pipe
// included, the same way in one pass, never seeking.

namespace {

enum class ogg_codec { vorbis, opus };

// The rates Opus decodes at; any other in a header is decoded at 48 kHz,
// the rate of its granule positions.
constexpr int opus_rates[] = {8000, 12000, 16000, 24000, 48000};
constexpr std::int64_t opus_granule_rate = 48000;
constexpr std::int64_t longest_opus_packet = 5760; // 120 ms at 48 kHz

// Decoded frames whose time is not known yet, after a hole, are kept until
// a granule position places them; a file that never gives one is not
// followed further than this.
constexpr std::int64_t longest_unplaced_seconds = 60;

enum class packet_status { packet, hole, new_link, input_end };

bool is_audio_header(const unsigned char* body, long size) {
    return (size >= 7 && std::memcmp(body, "\x01vorbis", 7) == 0) ||
           (size >= 8 && std::memcmp(body, "OpusHead", 8) == 0);
}

} // namespace

struct ogg_decoding {
    file_descriptor file;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool input_ended = false;
    bool headers_read = false; // of the current link
    bool link_ended = false;   // its last page (end of stream) was read
    // A later link's first page, kept whole: the sync buffer it lies in
    // moves on.
    std::string next_link_header;
    std::string next_link_body;

    ogg_codec codec = ogg_codec::vorbis;
    int rate = 0;
    int channel_num = 0;
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool vorbis_started = false;
    OpusMSDecoder* opus = nullptr;
    std::int64_t preskip = 0;        // in 48 kHz granules
    std::int64_t opus_skip_left = 0; // frames still dropped at the link's start
    std::vector<float> opus_pcm;     // one packet's frames

    std::vector<float> ready;    // decoded frames, placed, not yet given
    std::size_t ready_at = 0;    // in floats
    std::int64_t placed_end = 0; // frame of the recording after the last placed one
    std::int64_t link_start = 0; // frame of the recording where the link begins
    bool after_hole = false;     // decoded frames are not placed yet
    std::vector<float> unplaced; // decoded since the hole
    bool bytes_skipped = false;  // since the last whole page: damage, not a cut
    bool finished = false;       // nothing more is decoded
    std::string failure;         // thrown once the frames before it are given

    ogg_decoding() { ogg_sync_init(&sync); }
    ~ogg_decoding() {
        end_link();
        // end_link makes the next link's header state afresh, which
        // allocates: nothing follows the last link.
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    ogg_decoding(const ogg_decoding&) = delete;
    ogg_decoding& operator=(const ogg_decoding&) = delete;

    void end_link() {
        if (vorbis_started) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
            vorbis_started = false;
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        if (opus != nullptr) {
            opus_multistream_decoder_destroy(opus);
            opus = nullptr;
        }
    }
};

void ogg_reader::closer::operator()(ogg_decoding* decoding) const {
    delete decoding;
}

namespace {

std::int64_t ready_frames(const ogg_decoding& d) {
    return static_cast<std::int64_t>(d.ready.size() - d.ready_at) / d.channel_num;
}

// The next page of the input; false at its end. Bytes that are no page (a
// damaged page's among them) are skipped: the pages' sequence numbers tell
// what they held.
bool next_page(ogg_decoding& d, ogg_page& page) {
    constexpr long chunk = 16384;
    for (;;) {
        const long got = ogg_sync_pageseek(&d.sync, &page);
        if (got != 0) {
            d.bytes_skipped = got < 0;
            if (got > 0) {
                return true;
            }
            continue;
        }
        if (d.input_ended) {
            return false;
        }
        char* buffer = ogg_sync_buffer(&d.sync, chunk);
        ssize_t read = 0;
        do {
            read = ::read(d.file.fd, buffer, chunk);
        } while (read < 0 && errno == EINTR);
        if (read < 0) {
            refuse(std::string("cannot read: ") + std::strerror(errno));
        }
        d.input_ended = read == 0;
        ogg_sync_wrote(&d.sync, static_cast<long>(read));
    }
}

// The current link's next packet, or what comes instead: a hole (pages
// lost before it), a later link's first page (kept in the decoding), the
// end of the input. Pages of other streams multiplexed in are passed over.
packet_status next_packet(ogg_decoding& d, ogg_packet& packet) {
    for (;;) {
        const int out = ogg_stream_packetout(&d.stream, &packet);
        if (out == 1) {
            return packet_status::packet;
        }
        if (out < 0) {
            return packet_status::hole;
        }
        ogg_page page;
        if (!next_page(d, page)) {
            return packet_status::input_end;
        }
        const bool ours = ogg_page_serialno(&page) == d.stream.serialno;
        if (ogg_page_bos(&page) && (d.headers_read || !ours) &&
            is_audio_header(page.body, page.body_len)) {
            if (!d.headers_read) {
                continue; // a second audio stream beside the first
            }
            d.next_link_header.assign(reinterpret_cast<char*>(page.header),
                                      static_cast<std::size_t>(page.header_len));
            d.next_link_body.assign(reinterpret_cast<char*>(page.body),
                                    static_cast<std::size_t>(page.body_len));
            return packet_status::new_link;
        }
        if (ours && !d.link_ended) {
            ogg_stream_pagein(&d.stream, &page);
            d.link_ended = ogg_page_eos(&page) != 0;
        }
    }
}

// The current link's next header packet; throws when it is not there.
void next_header_packet(ogg_decoding& d, ogg_packet& packet) {
    if (next_packet(d, packet) != packet_status::packet) {
        refuse("an Ogg stream whose headers are damaged or cut short");
    }
}

void read_vorbis_headers(ogg_decoding& d, ogg_packet& packet) {
    for (int n = 0; n < 3; ++n) {
        if (n > 0) {
            next_header_packet(d, packet);
        }
        if (vorbis_synthesis_headerin(&d.info, &d.comment, &packet) != 0) {
            refuse("an Ogg Vorbis stream whose headers it cannot read");
        }
    }
    if (vorbis_synthesis_init(&d.dsp, &d.info) != 0 || vorbis_block_init(&d.dsp, &d.block) != 0) {
        refuse("an Ogg Vorbis stream it cannot decode");
    }
    d.vorbis_started = true;
    d.codec = ogg_codec::vorbis;
    d.rate = static_cast<int>(d.info.rate);
    d.channel_num = d.info.channels;
}

int opus_rate_for(std::int64_t input_rate) {
    const auto* found = std::find(std::begin(opus_rates), std::end(opus_rates), input_rate);
    return found == std::end(opus_rates) ? 48000 : *found;
}

// OpusHead, as the Ogg Opus mapping lays it out, then OpusTags. `rate` is
// the recording's when a later link is read, 0 for the first.
void read_opus_headers(ogg_decoding& d, ogg_packet& packet, int rate) {
    const unsigned char* head = packet.packet;
    const long size = packet.bytes;
    const int channel_num = size >= 19 ? head[9] : 0;
    const int family = size >= 19 ? head[18] : -1;
    if (channel_num == 0 || (family == 0 && channel_num > 2) ||
        (family != 0 && size < 21 + channel_num)) {
        refuse("an Ogg Opus stream whose header it cannot read");
    }
    const unsigned char stereo[2] = {0, 1};
    const int streams = family == 0 ? 1 : head[19];
    const int coupled = family == 0 ? channel_num - 1 : head[20];
    d.rate = rate != 0 ? opus_rate_for(rate)
                       : opus_rate_for(head[12] | head[13] << 8 | head[14] << 16 |
                                       std::int64_t{head[15]} << 24);
    int error = OPUS_OK;
    d.opus = opus_multistream_decoder_create(d.rate, channel_num, streams, coupled,
                                             family == 0 ? stereo : head + 21, &error);
    if (error != OPUS_OK) {
        refuse(std::string("an Ogg Opus stream it cannot decode: ") + opus_strerror(error));
    }
    const auto gain = static_cast<opus_int16>(head[16] | head[17] << 8);
    opus_multistream_decoder_ctl(d.opus, OPUS_SET_GAIN(gain));
    d.codec = ogg_codec::opus;
    d.channel_num = channel_num;
    d.preskip = head[10] | head[11] << 8;
    d.opus_skip_left = d.preskip * d.rate / opus_granule_rate;
    next_header_packet(d, packet);
    if (packet.bytes < 8 || std::memcmp(packet.packet, "OpusTags", 8) != 0) {
        refuse("an Ogg Opus stream without its comment header");
    }
}

// Starts the link whose first page is `page`: its headers read, its
// decoder ready. `rate` as read_opus_headers takes it.
void start_link(ogg_decoding& d, ogg_page& page, int rate) {
    d.end_link();
    ogg_stream_reset_serialno(&d.stream, ogg_page_serialno(&page));
    ogg_stream_pagein(&d.stream, &page);
    d.headers_read = false;
    d.link_ended = ogg_page_eos(&page) != 0;
    ogg_packet packet;
    next_header_packet(d, packet);
    if (packet.bytes >= 8 && std::memcmp(packet.packet, "OpusHead", 8) == 0) {
        read_opus_headers(d, packet, rate);
    } else {
        read_vorbis_headers(d, packet);
    }
    d.headers_read = true;
}

// The first page of the first Vorbis or Opus stream; streams of other
// kinds grouped with it (a skeleton, video) are passed over.
void start_first_link(ogg_decoding& d) {
    ogg_stream_init(&d.stream, 0);
    ogg_page page;
    for (;;) {
        if (!next_page(d, page) || !ogg_page_bos(&page)) {
            refuse("no Ogg Vorbis or Opus stream");
        }
        if (is_audio_header(page.body, page.body_len)) {
            start_link(d, page, 0);
            return;
        }
    }
}

} // namespace

ogg_reader open_ogg(file_descriptor file) {
    ogg_reader reader;
    reader.decoding.reset(new ogg_decoding);
    ogg_decoding& d = *reader.decoding;
    d.file = std::move(file);
    start_first_link(d);
    if (d.rate <= 0 || d.channel_num <= 0) {
        refuse("invalid Ogg stream format: " + std::to_string(d.rate) + " Hz, " +
               std::to_string(d.channel_num) + " channels");
    }
    reader.sample_rate = d.rate;
    reader.channel_num = d.channel_num;
    return reader;
}

namespace {

// Where the decoder is given a packet after lost ones: it starts afresh,
// and what it decodes waits until a granule position places it.
void start_hole(ogg_decoding& d) {
    d.after_hole = true;
    d.unplaced.clear();
    if (d.codec == ogg_codec::vorbis) {
        vorbis_synthesis_restart(&d.dsp);
    } else {
        opus_multistream_decoder_ctl(d.opus, OPUS_RESET_STATE);
    }
}

// One audio packet's frames appended to `out`; false when the decoder
// does not take it.
bool decode_packet(ogg_decoding& d, ogg_packet& packet, std::vector<float>& out) {
    const auto channel_num = static_cast<std::size_t>(d.channel_num);
    if (d.codec == ogg_codec::vorbis) {
        if (vorbis_synthesis(&d.block, &packet) != 0 ||
            vorbis_synthesis_blockin(&d.dsp, &d.block) != 0) {
            return false;
        }
        float** pcm = nullptr;
        for (int got; (got = vorbis_synthesis_pcmout(&d.dsp, &pcm)) > 0;) {
            for (int i = 0; i < got; ++i) {
                for (std::size_t c = 0; c < channel_num; ++c) {
                    out.push_back(pcm[c][i]);
                }
            }
            vorbis_synthesis_read(&d.dsp, got);
        }
        return true;
    }
    const int most = static_cast<int>(longest_opus_packet * d.rate / opus_granule_rate);
    d.opus_pcm.resize(static_cast<std::size_t>(most) * channel_num);
    const int got = opus_multistream_decode_float(
        d.opus, packet.packet, static_cast<opus_int32>(packet.bytes), d.opus_pcm.data(), most, 0);
    if (got < 0) {
        return false;
    }
    const std::int64_t skipped = std::min<std::int64_t>(d.opus_skip_left, got);
    d.opus_skip_left -= skipped;
    out.insert(out.end(), d.opus_pcm.begin() + skipped * d.channel_num,
               d.opus_pcm.begin() + got * d.channel_num);
    return true;
}

// The frame of the link that granule position `granule` ends at.
std::int64_t frame_of_granule(const ogg_decoding& d, std::int64_t granule) {
    if (d.codec == ogg_codec::vorbis) {
        return granule;
    }
    return std::max<std::int64_t>(0, granule - d.preskip) * d.rate / opus_granule_rate;
}

// Places what was decoded since a hole so that it ends at frame `end` of
// the recording; the frames between are lost.
void place(ogg_reader& reader, std::int64_t end) {
    ogg_decoding& d = *reader.decoding;
    const auto channel_num = static_cast<std::int64_t>(d.channel_num);
    const std::int64_t frames = static_cast<std::int64_t>(d.unplaced.size()) / channel_num;
    const std::int64_t gap = end - frames - d.placed_end;
    if (gap > 0) {
        note_lost_frames(reader.timeline, d.placed_end, gap, d.rate);
    }
    // A granule position behind what was given: what would overlap it is
    // left out rather than shown twice.
    const std::int64_t dropped = gap < 0 ? std::min(-gap, frames) : 0;
    d.ready.assign(d.unplaced.begin() + dropped * channel_num, d.unplaced.end());
    d.ready_at = 0;
    d.placed_end = std::max(end, d.placed_end);
    d.unplaced.clear();
    d.after_hole = false;
}

void take_packet(ogg_reader& reader, ogg_packet& packet) {
    ogg_decoding& d = *reader.decoding;
    if (!d.after_hole) {
        d.ready.clear();
        d.ready_at = 0;
    }
    if (!decode_packet(d, packet, d.after_hole ? d.unplaced : d.ready)) {
        start_hole(d);
    }
    const std::int64_t end =
        packet.granulepos < 0 ? -1 : d.link_start + frame_of_granule(d, packet.granulepos);
    if (d.after_hole) {
        if (end >= 0) {
            place(reader, end);
        } else if (static_cast<std::int64_t>(d.unplaced.size()) >
                   longest_unplaced_seconds * d.rate * d.channel_num) {
            d.failure = "damaged at " + clock_text(d.placed_end, d.rate) +
                        ": the audio after it cannot be placed in time";
            d.finished = true;
        }
        return;
    }
    const std::int64_t added = ready_frames(d);
    d.placed_end += added;
    // Opus pads its last packet; the last page's position says where the
    // recording ends.
    if (d.codec == ogg_codec::opus && packet.e_o_s && end >= 0 && d.placed_end > end) {
        const std::int64_t padding = std::min(added, d.placed_end - end);
        d.ready.resize(d.ready.size() - static_cast<std::size_t>(padding * d.channel_num));
        d.placed_end -= padding;
    }
}

// A later link follows: one recording with what came before where its
// rate and channels agree, else the end of the recording.
void next_link(ogg_reader& reader) {
    ogg_decoding& d = *reader.decoding;
    if (!d.link_ended || d.after_hole) {
        reader.timeline.damage.push_back("damaged at " + clock_text(d.placed_end, d.rate) +
                                         ": a joined Ogg stream ends without its last page");
    }
    d.after_hole = false;
    d.unplaced.clear();
    ogg_page page{reinterpret_cast<unsigned char*>(d.next_link_header.data()),
                  static_cast<long>(d.next_link_header.size()),
                  reinterpret_cast<unsigned char*>(d.next_link_body.data()),
                  static_cast<long>(d.next_link_body.size())};
    start_link(d, page, reader.sample_rate);
    d.link_start = d.placed_end;
    if (d.rate != reader.sample_rate || d.channel_num != reader.channel_num) {
        d.failure = format_change(d.placed_end, reader.sample_rate, reader.channel_num, d.rate,
                                  d.channel_num);
        d.finished = true;
    }
}

void end_input(ogg_reader& reader) {
    ogg_decoding& d = *reader.decoding;
    d.finished = true;
    if (d.link_ended && !d.after_hole) {
        return;
    }
    if (d.bytes_skipped || d.after_hole) {
        reader.timeline.damage.push_back("damaged at " + clock_text(d.placed_end, d.rate) +
                                         ": the rest of the recording is lost");
        return;
    }
    reader.timeline.cut_short = "the recording ends after " + std::to_string(d.placed_end) +
                                " frames (" +
                                seconds_text(static_cast<double>(d.placed_end) / d.rate) +
                                " s) without the last page of its Ogg stream: it is cut short";
}

// Decodes until frames are ready or lost ones come first; false once
// nothing more comes.
bool decode_more(ogg_reader& reader) {
    ogg_decoding& d = *reader.decoding;
    while (ready_frames(d) == 0 && reader.timeline.lost_ahead == 0) {
        if (d.finished) {
            return false;
        }
        ogg_packet packet;
        switch (next_packet(d, packet)) {
        case packet_status::packet:
            take_packet(reader, packet);
            break;
        case packet_status::hole:
            start_hole(d);
            break;
        case packet_status::new_link:
            next_link(reader);
            break;
        case packet_status::input_end:
            end_input(reader);
            break;
        }
    }
    return true;
}

} // namespace

std::int64_t next_ogg_frames(ogg_reader& reader, std::int64_t frame_num, frame_block& block) {
    ogg_decoding& d = *reader.decoding;
    if (!decode_more(reader)) {
        if (!d.failure.empty()) {
            refuse(d.failure);
        }
        return 0;
    }
    if (reader.timeline.lost_ahead > 0) {
        return 0;
    }
    const std::int64_t channel_num = d.channel_num;
    const std::int64_t got = std::min(
        ready_frames(d), block_frame_num(channel_num * std::int64_t{sizeof(float)}, frame_num));
    const auto from = d.ready.begin() + static_cast<std::ptrdiff_t>(d.ready_at);
    block.float_32.assign(from, from + got * channel_num);
    d.ready_at += static_cast<std::size_t>(got * channel_num);
    reader.timeline.position += got;
    return got;
}
