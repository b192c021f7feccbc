/*
 * Finds when a recording began and converts between calendar dates and seconds since 1970.
 * recording_start_time first has chunk_start_time walk the chunks of a WAVE file, and turns to
 * name_start_time when no chunk gave a time. Each source ends in clock_of, which decides whether
 * the date exists before days_from_civil counts its days. A time that names no date is described
 * in the damaged text, which is kept even when a later source succeeds. civil_from is the way
 * back, used by both text functions.
 */
#include "start_time.hpp"

#include "file_descriptor.hpp"
#include "riff_chunks.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <fcntl.h>

namespace {

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian
// calendar (Howard Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, after which the calendar repeats. Division truncates towards zero, so a
    // negative year is lowered first to round down: year -1 gives era -1 and year_of_era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // June is month 3 counted from March: (153 * 3 + 2) / 5 = 92 days lie before it, so June 12 is
    // day 103 of its year.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 2024-06-12 this is 5 * 146097 + 8869 - 719468 = 19886.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct civil {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// The inverse of clock_of: splits off the time of day, then undoes the steps of days_from_civil.
civil civil_from(clock_seconds time) {
    std::int64_t days = time / 86400;
    std::int64_t rest = time % 86400;
    // The remainder of a negative time is negative. Time -1 gives day 0 and rest -1, corrected
    // here to day -1 and rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. Day 1460, the leap day that ends the era's
    // fourth year, gives 1459 / 365 = 3; without the correction it would fall into year 4.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // The month counted from March as 0. Day 103 gives 517 / 153 = 3, then day 103 - 92 + 1 = 12
    // and month 6.
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            month,
            day,
            static_cast<unsigned>(rest / 3600),
            static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

// The digits text[at .. at + count - 1] as a number; -1 when one is not a digit.
int digits_at(const std::string& text, std::size_t at, std::size_t count) {
    // Text that is too short fails like a wrong character, so callers need not check lengths
    // first. They ask for at most 8 digits, which an int holds.
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY?MM?DD" and "HH?MM?SS" with any single separators, as BWF and GUANO
// write them ("2024-06-12", "2024:06:12", "01:30:00", "01-30-00").
std::optional<clock_seconds> separated_date_time(const std::string& date,
                                                 const std::string& time) {
    // The characters at 4 and 7 of the date and at 2 and 5 of the time are not looked at. A caller
    // that cares about the separators must check them itself, as guano_timestamp does.
    const int year = digits_at(date, 0, 4);
    const int month = digits_at(date, 5, 2);
    const int day = digits_at(date, 8, 2);
    const int hour = digits_at(time, 0, 2);
    const int minute = digits_at(time, 3, 2);
    const int second = digits_at(time, 6, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    return clock_of(year, month, day, hour, minute, second);
}

// Text with trailing NULs and spaces dropped.
std::string trimmed(const unsigned char* bytes, std::size_t count) {
    std::string text(reinterpret_cast<const char*>(bytes), count);
    // A field filled with NULs or spaces becomes empty, which is how chunk_start_time recognises
    // one that was left blank.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Reads the body of the walker's current chunk, at most `most` bytes.
std::vector<unsigned char> chunk_body(riff_walker& walker, const riff_chunk& chunk,
                                      std::size_t most) {
    std::vector<unsigned char> body(static_cast<std::size_t>(chunk.size < most ? chunk.size : most));
    // The body shrinks to what was really read, so a file that ends early shows as a short body.
    // The walker's count is lowered by the same number to stay in step with the file.
    body.resize(read_bytes(walker.source, body.data(), body.size()));
    walker.unread -= body.size();
    return body;
}

// The GUANO Timestamp line of a "guan" chunk's text.
std::optional<std::string> guano_timestamp_line(const std::vector<unsigned char>& body) {
    const std::string text(body.begin(), body.end());
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t end = text.find('\n', line);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string entry = text.substr(line, end - line);
        // The first colon ends the key, so the colons inside the time stay in the value. The key
        // must match exactly, without spaces around it.
        const std::size_t colon = entry.find(':');
        if (colon != std::string::npos && entry.substr(0, colon) == "Timestamp") {
            std::string value = entry.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.erase(0, 1);
            }
            // A line ended by "\r\n" still has its '\r' here, which guano_timestamp would take for
            // a bad time zone.
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
                value.pop_back();
            }
            return value;
        }
        line = end + 1;
    }
    return std::nullopt;
}

constexpr std::size_t bext_time_end = 338; // origination date at 320, time at 330
constexpr std::size_t most_guano_bytes = 1 << 16;

// Reads the bext and guan chunks of a WAVE file into `found`, stopping at
// the data chunk's header when both are read or at the end of the input.
void chunk_start_time(int fd, start_time& found) {
    unsigned char head[12];
    byte_source source{fd, false, 0};
    if (read_bytes(source, head, sizeof head) != sizeof head) {
        return;
    }
    const riff_form form = riff_form_of(head, sizeof head);
    if (!form.is_wave) {
        return;
    }
    riff_walker walker{source, form.big_endian, 0};
    riff_chunk chunk;
    std::optional<clock_seconds> guano;
    // The limit of 4096 chunks bounds the walk through a file made of very many tiny chunks.
    for (int count = 0; count < 4096 && next_chunk(walker, chunk); ++count) {
        if (chunk.is("bext") && !found.time) {
            const std::vector<unsigned char> body = chunk_body(walker, chunk, bext_time_end);
            // Both fields end by byte 338 (330 + 8), so a full body makes the fixed offsets below
            // valid.
            if (body.size() < bext_time_end) {
                found.damaged = "its bext chunk of " + std::to_string(chunk.size) +
                                " bytes is too short for an origination date and time";
                continue;
            }
            const std::string date = trimmed(body.data() + 320, 10);
            const std::string time = trimmed(body.data() + 330, 8);
            if (date.empty() && time.empty()) {
                continue; // left unfilled, as many writers leave it
            }
            found.time = separated_date_time(date, time);
            // A usable bext time ends the walk at once and so wins over a GUANO time, even one
            // found earlier.
            if (found.time) {
                found.source = "bext";
                return;
            }
            found.damaged = "its bext chunk's origination date and time '" + date + " " + time +
                            "' are no date and time";
        } else if (chunk.is("guan") && !guano) {
            // The time is only held in `guano` for now, since a bext chunk may still follow. Later
            // guan chunks are passed over once one gave a valid time.
            const std::optional<std::string> value =
                guano_timestamp_line(chunk_body(walker, chunk, most_guano_bytes));
            if (value) {
                guano = guano_timestamp(*value);
                // A complaint about an earlier chunk is not replaced by this one.
                if (!guano && found.damaged.empty()) {
                    found.damaged = "its GUANO Timestamp '" + *value + "' is no date and time";
                }
            }
        } else if (chunk.is("data") && (form.rf64 || chunk.size == 0)) {
            // An RF64 or streamed data chunk's size is a placeholder: what
            // follows cannot be found by skipping it.
            break;
        }
    }
    // Reached only when no bext chunk gave a time.
    if (guano) {
        found.time = guano;
        found.source = "GUANO";
    }
}

} // namespace

std::optional<clock_seconds> clock_of(int year, int month, int day, int hour, int minute,
                                      int second) {
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be known to lie in 1 .. 12 before it indexes month_days. A leap second, 60,
    // is refused.
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    // 2000 and 2024 are leap years, 1900 is not, so 1900-02-29 is refused below.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > month_days[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    // The day count is 64 bits wide, so the product does not overflow an int. 2024-06-12 01:30:00
    // gives 19886 * 86400 + 5400 = 1718155800.
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
               86400 +
           hour * 3600 + minute * 60 + second;
}

std::string iso_text(clock_seconds time) {
    const civil c = civil_from(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

// The result has the form name_start_time looks for, so a file named with it yields the same time
// again.
std::string name_text(clock_seconds time) {
    const civil c = civil_from(time);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld%02u%02uT%02u%02u%02u", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

std::optional<clock_seconds> name_start_time(const std::string& path, std::string& impossible) {
    // Without a '/' rfind returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const auto is_digit = [&name](std::size_t i) {
        return i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    };
    // A group is 8 + 1 + 6 = 15 characters, and the loop bound keeps name[at + 8] inside the name.
    // A digit on either side means a longer number, which is passed over.
    for (std::size_t at = 0; at + 15 <= name.size(); ++at) {
        if ((at > 0 && is_digit(at - 1)) || is_digit(at + 15) ||
            (name[at + 8] != '_' && name[at + 8] != 'T')) {
            continue;
        }
        const int date = digits_at(name, at, 8);
        const int time = digits_at(name, at + 9, 6);
        if (date < 0 || time < 0) {
            continue;
        }
        // Splits by division: 20240612 gives 2024, 6 and 12, and 013000, read as 13000, gives 1,
        // 30 and 0.
        const std::optional<clock_seconds> found = clock_of(
            date / 10000, date / 100 % 100, date % 100, time / 10000, time / 100 % 100, time % 100);
        // The first group of the right shape decides: an impossible one ends the search, and later
        // groups are not tried.
        if (!found) {
            impossible = name.substr(at, 15);
        }
        return found;
    }
    return std::nullopt;
}

std::optional<clock_seconds> guano_timestamp(const std::string& value) {
    // 19 is the length of "2024-06-12T01:30:00"; the check also makes the fixed positions used
    // below valid.
    if (value.size() < 19 || (value[10] != 'T' && value[10] != ' ')) {
        return std::nullopt;
    }
    const std::string rest = value.substr(19);
    // A fraction of a second, then Z or an offset, or nothing.
    std::size_t i = 0;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) != 0) {
            ++i;
        }
    }
    const std::string zone = rest.substr(i);
    // An offset is a sign, two digits and at most three more characters, as in "+02", "+0200" or
    // "+02:00". It is checked but not applied: 01:30:00+02:00 stays 01:30:00.
    const bool zone_ok = zone.empty() || zone == "Z" ||
                         ((zone[0] == '+' || zone[0] == '-') && zone.size() <= 6 &&
                          digits_at(zone, 1, 2) >= 0);
    if (!zone_ok || value[4] != '-' || value[7] != '-' || value[13] != ':' || value[16] != ':') {
        return std::nullopt;
    }
    return separated_date_time(value.substr(0, 10), value.substr(11, 8));
}

start_time recording_start_time(const std::string& path) {
    start_time found;
    const file_descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A failed open is no error here; the name is still tried.
    if (file.fd >= 0) {
        try {
            chunk_start_time(file.fd, found);
        } catch (const std::exception&) {
            // A read that fails here fails again when the samples are
            // read, which says why; the name may still tell the time.
        }
    }
    if (found.time) {
        return found;
    }
    std::string impossible;
    found.time = name_start_time(path, impossible);
    if (found.time) {
        found.source = "file name";
    } else if (!impossible.empty()) {
        // Appended rather than assigned, so a complaint about a chunk stays in front, parted by ";
        // ".
        found.damaged += std::string(found.damaged.empty() ? "" : "; ") +
                         "the date and time in its name '" + impossible + "' are impossible";
    }
    return found;
}
