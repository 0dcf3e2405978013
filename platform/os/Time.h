// Calendar conversions for file times: the class library's date-time (days since 30 December
// 1899, the time of day as the fraction, local time), the packed MS-DOS date, and the system's
// UTC times. Local time here is always UTC plus the offset from UTC in force now.
#pragma once

#include <cstdint>
#include <ctime>

namespace os {

struct CalendarTime {
  int Year = 0;
  int Month = 0; // 1-12
  int Day = 0;   // 1-31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// The fields of a date-time, the milliseconds rounded. A negative date-time counts its days
// back from 30 December 1899 and its fraction forward from the start of that day, so -1.25 is
// 29 December 1899, 06:00. False for NaN, infinities and years outside 1-9999.
bool DecodeDateTime(double dateTime, CalendarTime& fields) noexcept;
// The date-time of valid fields; false when a field is out of range (year 1-9999).
bool EncodeDateTime(const CalendarTime& fields, double& dateTime) noexcept;

// UTC to local fields by the current offset (milliseconds truncated from the nanoseconds).
bool UtcToLocal(const timespec& utc, CalendarTime& local) noexcept;
// Local fields to UTC by the current offset. False for invalid fields and for years outside
// 1601-30827, the range of the file times the callers were written for.
bool LocalToUtc(const CalendarTime& local, timespec& utc) noexcept;

// The packed MS-DOS date of local fields: year-1980, month, day, hour, minute and second/2 from
// bit 31 down to bit 0. -1 for years outside 1980-2107, which cannot be packed.
int32_t PackDosDateTime(const CalendarTime& local) noexcept;

} // namespace os
