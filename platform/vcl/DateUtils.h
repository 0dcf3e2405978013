// The class library's date-times: days since 30 December 1899 with the time of day as the
// fraction, in local time; encoding and decoding, the current time, and the text form that a
// TFormatSettings describes.
#pragma once

#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <string>

namespace vcl {

inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr TDateTime OneMillisecond = 1.0 / MSecsPerDay;

// Years 1 to 9999, months 1-12, days as the month has them; hours 0-23, minutes and seconds
// 0-59, milliseconds 0-999. The Encode forms raise EConvertError on anything else.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value);
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
// Date and time together. Before 30 December 1899 the time counts away from zero, as the day
// count does, so that decoding gives back the same parts.
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec,
                       TDateTime& Value);

struct TDateTimeParts {
  int Year, Month, Day, Hour, Min, Sec, MSec;
};
// Rounded to the nearest millisecond.
TDateTimeParts DecodeDateTime(TDateTime Value);

// The current local date and time, to the millisecond.
TDateTime Now();

// How date-times are written and read as text. Formats are made of d, dd (day), m, mm (month),
// yy, yyyy (year), h, hh (hour, 24-hour clock), n, nn (minute), s, ss (second); in them "/"
// stands for DateSeparator and ":" for TimeSeparator, and every other character for itself.
struct TFormatSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
};

// The date in ShortDateFormat, then, unless hours, minutes and seconds are all 0, a blank and
// the time in LongTimeFormat. Milliseconds are not written.
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings);

// Reads day, month and year in the order that ShortDateFormat names them, separated by
// DateSeparator (the year with as many digits as its format has, four for yyyy), optionally
// followed by blanks and hours and minutes with optional seconds, separated by TimeSeparator.
// Nothing may stand before or after. Raises EConvertError "'%s' is not a valid date and time".
TDateTime StrToDateTime(const std::string& S, const TFormatSettings& Settings);
bool TryStrToDateTime(const std::string& S, const TFormatSettings& Settings, TDateTime& Value);

} // namespace vcl
