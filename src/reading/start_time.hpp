#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// When a recording began, as the recorder's clock states it: no time zone,
// since one deployment's recorder keeps one clock. Read from the first of
// a Broadcast Wave "bext" chunk's origination date and time, a GUANO
// "guan" chunk's Timestamp, and a YYYYMMDD_HHMMSS or YYYYMMDDTHHMMSS group
// in the file's name, as field recorders name their files.

// Seconds since 1970-01-01 00:00:00 of the recorder's clock.
using clock_seconds = std::int64_t;

// A date and time, checked to exist (months 1 .. 12, the month's days,
// hours 0 .. 23, minutes and seconds 0 .. 59), as clock seconds; nothing
// for an impossible one.
std::optional<clock_seconds> clock_of(int year, int month, int day, int hour, int minute,
                                      int second);

// "2024-06-12T01:30:00".
std::string iso_text(clock_seconds time);

// "20240612T013000", as pictures are named.
std::string name_text(clock_seconds time);

struct start_time {
    std::optional<clock_seconds> time; // none: no source gave one
    std::string source;                // "bext", "GUANO", "file name"; "" without a time
    // Sources that held a time which is no date, said as a warning says it:
    // "the date and time in its name '20241340_250000' are impossible".
    // The next source is then read.
    std::string damaged;
};

// The time a group of 8 digits, '_' or 'T', then 6 digits (not part of a
// longer run of digits) in the last part of `path` states. `impossible`
// is set to the group when it names no date and time.
std::optional<clock_seconds> name_start_time(const std::string& path, std::string& impossible);

// A GUANO Timestamp value ("2024-06-12T01:30:00", with optional fraction
// and offset, which are dropped: the recorder's clock is what is shown);
// nothing for any other text.
std::optional<clock_seconds> guano_timestamp(const std::string& value);

// The start time of the recording at `path`: its chunks' (WAVE files
// only, read without the samples), else its name's. Throws nothing: an
// unreadable file has only its name.
start_time recording_start_time(const std::string& path);
