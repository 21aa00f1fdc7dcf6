// RFC 3339 timestamps of the transcript headings and front matter.
#include <cstdio>

#include "markdown_chat/markdown_chat.hpp"
#include "quorvel/utf8.hpp"

namespace quorvel::markdown_chat {
namespace {

constexpr const char* kTooShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, so the leap day
// falls at the end and month lengths follow one formula. For 1970-01-01, y becomes 1969, era 4,
// yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down, which keeps
  // yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Inverse of days_from_civil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day
// 1 of month 1; the year gets one added because January and February belong to the March-based
// year before.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// A small cursor over the input, with the date parser's error kinds.
struct Scanner {
  std::string_view s;
  std::size_t pos = 0;
  const char* error = nullptr;

  // Returns false so that a failing check can record its error and return in one statement.
  bool fail(const char* e) {
    error = e;
    return false;
  }
  bool digits(int count, int& out) {
    // Length is checked before content, so a short input reports kTooShort even if it also holds a
    // wrong character. pos moves only when all digits were read.
    if (s.size() - pos < static_cast<std::size_t>(count)) return fail(kTooShort);
    out = 0;
    for (int i = 0; i < count; ++i) {
      const char c = s[pos + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return fail(kInvalid);
      out = out * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(count);
    return true;
  }
  bool expect(char c) {
    if (pos >= s.size()) return fail(kTooShort);
    if (s[pos] != c) return fail(kInvalid);
    ++pos;
    return true;
  }
};

}  // namespace

// Reads date, time, optional fraction and a mandatory offset, and returns milliseconds since 1970
// in UTC. The order of the checks decides which error is reported when an input has several.
Result<std::int64_t> parse_iso_timestamp_ms(std::string_view input) {
  Scanner sc{utf8::trim_white_space(input)};
  int year, month, day, hour, minute, second;
  if (!sc.digits(4, year) || !sc.expect('-') || !sc.digits(2, month)) return make_error(sc.error);
  if (month < 1 || month > 12) return make_error(kOutOfRange);
  if (!sc.expect('-') || !sc.digits(2, day)) return make_error(sc.error);
  // Only a rough limit; the month's real length is checked after the whole input has been read, so
  // trailing text is reported before a 30 February.
  if (day < 1 || day > 31) return make_error(kOutOfRange);
  if (sc.pos >= sc.s.size()) return make_error(kTooShort);
  if (const char c = sc.s[sc.pos]; c == 'T' || c == 't' || c == ' ') {
    ++sc.pos;
  } else {
    return make_error(kInvalid);
  }
  if (!sc.digits(2, hour)) return make_error(sc.error);
  if (hour > 23) return make_error(kOutOfRange);
  if (!sc.expect(':') || !sc.digits(2, minute)) return make_error(sc.error);
  if (minute > 59) return make_error(kOutOfRange);
  if (!sc.expect(':') || !sc.digits(2, second)) return make_error(sc.error);
  // Second 60 is accepted for leap seconds and simply added, so 23:59:60 equals 00:00:00 of the
  // next day.
  if (second > 60) return make_error(kOutOfRange);

  std::int64_t fraction_ms = 0;
  if (sc.pos < sc.s.size() && sc.s[sc.pos] == '.') {
    ++sc.pos;
    if (sc.pos >= sc.s.size()) return make_error(kTooShort);
    if (sc.s[sc.pos] < '0' || sc.s[sc.pos] > '9') return make_error(kInvalid);
    int taken = 0;
    while (sc.pos < sc.s.size() && sc.s[sc.pos] >= '0' && sc.s[sc.pos] <= '9') {
      // Digits past the third are consumed but dropped, not rounded: .1239 gives 123.
      if (taken < 3) fraction_ms = fraction_ms * 10 + (sc.s[sc.pos] - '0');
      ++taken;
      ++sc.pos;
    }
    // Scales short fractions to milliseconds: .5 gives 5, then 500.
    for (int i = taken; i < 3; ++i) fraction_ms *= 10;
  }

  // Offset: Z, z, or a sign (also U+2212 MINUS SIGN) with hh:mm.
  std::int64_t offset_seconds = 0;
  if (sc.pos >= sc.s.size()) return make_error(kTooShort);
  const char c = sc.s[sc.pos];
  if (c == 'Z' || c == 'z') {
    ++sc.pos;
  } else {
    bool negative;
    if (c == '+') {
      negative = false;
      ++sc.pos;
    } else if (c == '-') {
      negative = true;
      ++sc.pos;
    } else if (sc.s.substr(sc.pos, 3) == "\xE2\x88\x92") {
      negative = true;
      sc.pos += 3;
    } else {
      return make_error(kInvalid);
    }
    int off_h, off_m;
    if (!sc.digits(2, off_h) || !sc.expect(':')) return make_error(sc.error);
    // Guards the two direct reads below.
    if (sc.s.size() - sc.pos < 2) return make_error(kTooShort);
    const char m0 = sc.s[sc.pos], m1 = sc.s[sc.pos + 1];
    // Minutes of 60 to 99 are out of range, while a non-digit such as 7x falls through to digits
    // and is reported as invalid.
    if (m0 >= '6' && m0 <= '9' && m1 >= '0' && m1 <= '9') return make_error(kOutOfRange);
    if (!sc.digits(2, off_m)) return make_error(sc.error);
    // The largest offset is 23:59, so +24:00 is refused.
    if (off_h * 60 + off_m > 23 * 60 + 59) return make_error(kOutOfRange);
    offset_seconds = (off_h * 3600 + off_m * 60) * (negative ? -1 : 1);
  }
  if (sc.pos != sc.s.size()) return make_error(kTrailing);
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) return make_error(kOutOfRange);

  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 02:00+02:00
  // becomes 00:00Z.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  return seconds * 1000 + fraction_ms;
}

// Writes UTC with exactly three fraction digits; times outside the transcript range are moved to
// its nearest limit.
std::string format_iso_timestamp_ms(std::int64_t ms) {
  if (ms < kMinTranscriptTimestampMs) ms = kMinTranscriptTimestampMs;
  if (ms > kMaxTranscriptTimestampMs) ms = kMaxTranscriptTimestampMs;
  std::int64_t secs = ms / 1000;
  std::int64_t millis = ms % 1000;
  // Remainders of negative numbers are negative, so both divisions borrow from the larger unit.
  // For -1 ms, millis becomes 999 and secs -1, then sod becomes 86399 and days -1, which prints
  // 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    secs -= 1;
  }
  std::int64_t days = secs / 86400;
  std::int64_t sod = secs % 86400;
  if (sod < 0) {
    sod += 86400;
    days -= 1;
  }
  const Civil c = civil_from_days(days);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(c.year),
                c.month, c.day, static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                static_cast<long long>(sod % 60), static_cast<long long>(millis));
  return buf;
}

}  // namespace quorvel::markdown_chat
