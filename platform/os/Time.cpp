/*
 * Converts between date-times, UTC timespecs, packed DOS dates and calendar fields. Every date
 * passes through one scale, the count of days since 1 January 1970: DaysFromCivil goes into it and
 * CivilFromDays comes out, while SetTimeOfDay splits the rest of the day. Conversions from fields
 * check them with ValidFields first, each with its own year range. Those that return bool write
 * their output only once nothing can fail any more.
 */
#include "platform/os/Time.h"

#include "platform/os/File.h"

#include <cmath>

namespace os {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year and shifts no later
  // month. 1 January 1970 becomes month 10 of 1969: era 4, yoe 369, doy 306, doe 135080, and
  // 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to get the floor; yoe then
  // stays within 0-399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, CalendarTime& out) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On an era's last day, doe 146096, this gives
  // 145999 / 365 = 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  out.Year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
  out.Month = static_cast<int>(m);
  out.Day = static_cast<int>(d);
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool ValidFields(const CalendarTime& f, int minYear, int maxYear) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must pass before it indexes kDays below.
  if (f.Year < minYear || f.Year > maxYear || f.Month < 1 || f.Month > 12) return false;
  const int days = kDays[f.Month - 1] + (f.Month == 2 && IsLeap(f.Year) ? 1 : 0);
  return f.Day >= 1 && f.Day <= days && f.Hour >= 0 && f.Hour < 24 && f.Minute >= 0 &&
         f.Minute < 60 && f.Second >= 0 && f.Second < 60 && f.Millisecond >= 0 &&
         f.Millisecond < 1000;
}

constexpr int64_t kMsPerDay = 86400000;
const int64_t kDateTimeEpoch = DaysFromCivil(1899, 12, 30); // day 0 of a date-time

// Needs ms within one day, 0 to 86399999; a larger value would give hour 24 or more.
void SetTimeOfDay(int64_t ms, CalendarTime& out) {
  out.Hour = static_cast<int>(ms / 3600000);
  out.Minute = static_cast<int>(ms / 60000 % 60);
  out.Second = static_cast<int>(ms / 1000 % 60);
  out.Millisecond = static_cast<int>(ms % 1000);
}

} // namespace

bool DecodeDateTime(double dateTime, CalendarTime& fields) noexcept {
  if (!std::isfinite(dateTime)) return false;
  const double whole = std::trunc(dateTime);
  // 1 January 1 and 31 December 9999, the class library's range.
  if (whole < -693593.0 || whole > 2958465.0) return false;
  int64_t day = static_cast<int64_t>(whole);
  int64_t ms = std::llround(std::fabs(dateTime - whole) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) { // rounded up to midnight: the next day's start
    ms -= kMsPerDay;
    ++day;
  }
  CalendarTime out;
  CivilFromDays(day + kDateTimeEpoch, out);
  // The carry above can push the last moment of 31 December 9999 into year 10000.
  if (out.Year < 1 || out.Year > 9999) return false;
  SetTimeOfDay(ms, out);
  fields = out;
  return true;
}

bool EncodeDateTime(const CalendarTime& f, double& dateTime) noexcept {
  if (!ValidFields(f, 1, 9999)) return false;
  const int64_t days = DaysFromCivil(f.Year, f.Month, f.Day) - kDateTimeEpoch;
  const double time =
      static_cast<double>(((f.Hour * 60 + f.Minute) * 60 + f.Second) * 1000 + f.Millisecond) /
      static_cast<double>(kMsPerDay);
  // Before day 0 the fraction is subtracted, to match DecodeDateTime: 29 December 1899, 06:00 is
  // -1 - 0.25 = -1.25. Adding would give -0.75, which decodes as 30 December, 18:00.
  dateTime = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return true;
}

bool UtcToLocal(const timespec& utc, CalendarTime& local) noexcept {
  // Far beyond any file time; keeps the arithmetic below from overflowing.
  constexpr int64_t kLimit = int64_t(1) << 46;
  const int64_t seconds = static_cast<int64_t>(utc.tv_sec) + CurrentUtcOffsetSeconds();
  if (seconds > kLimit || seconds < -kLimit || utc.tv_nsec < 0 || utc.tv_nsec >= 1000000000)
    return false;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Makes the remainder count forward from midnight: -1 second becomes day -1, second 86399, which
  // is 31 December 1969, 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CalendarTime out;
  CivilFromDays(days, out);
  SetTimeOfDay(rest * 1000 + utc.tv_nsec / 1000000, out);
  local = out;
  return true;
}

bool LocalToUtc(const CalendarTime& local, timespec& utc) noexcept {
  if (!ValidFields(local, 1601, 30827)) return false;
  const int64_t seconds = DaysFromCivil(local.Year, local.Month, local.Day) * 86400 +
                          local.Hour * 3600 + local.Minute * 60 + local.Second -
                          CurrentUtcOffsetSeconds();
  utc.tv_sec = static_cast<time_t>(seconds);
  // Nanoseconds count forward from tv_sec even when that is negative, before 1970.
  utc.tv_nsec = static_cast<long>(local.Millisecond) * 1000000;
  return true;
}

int32_t PackDosDateTime(const CalendarTime& local) noexcept {
  // No valid date packs to -1, since all bits set would mean month 15.
  if (!ValidFields(local, 1980, 2107)) return -1;
  const uint32_t date =
      static_cast<uint32_t>(((local.Year - 1980) << 9) | (local.Month << 5) | local.Day);
  // Only five bits hold the seconds, so they are halved and odd ones round down: 59 is stored as
  // 29.
  const uint32_t time =
      static_cast<uint32_t>((local.Hour << 11) | (local.Minute << 5) | (local.Second / 2));
  // Dates from 2044 on set bit 31 and so read as negative numbers, as the stored form expects.
  return static_cast<int32_t>(date << 16 | time);
}

} // namespace os
