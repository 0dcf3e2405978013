/*
 * Converts between calendar parts, a day count held in a double, and text. The Try functions check
 * ranges and report failure by returning false; EncodeDate, EncodeTime and StrToDateTime wrap them
 * and raise instead. Decoding splits the value into day and milliseconds and turns the day back
 * into a date with CivilFromDays, the inverse of DaysFromCivil. Writing decodes first and then
 * expands the two formats, whereas reading takes just the field order and the year's width from
 * the date format and leaves range checks to TryEncodeDateTime.
 */
#include "platform/vcl/DateUtils.h"

#include "platform/vcl/Strings.h"

#include <cmath>
#include <ctime>

namespace vcl {

namespace {

// 1 January 1970 is day 25569 of the count.
constexpr int64_t UnixDateDelta = 25569;

bool IsLeapYear(int Y) {
  return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
}

// M must be 1 to 12, as it indexes the table; TryEncodeDate tests the month before it calls this.
int DaysInMonth(int Y, int M) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return M == 2 && IsLeapYear(Y) ? 29 : Days[M - 1];
}

// Days since 1 January 1970 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  Y -= M <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down: year -1
  // gives era -1, not 0.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  // Day of the year from 1 March, starting at 0: 1 April gives (153 + 2) / 5 = 31, 1 January gives
  // 306.
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  // For 1 January 1970, Era is 4 and Doe 135080: 584388 + 135080 - 719468 = 0.
  return Era * 146097 + Doe - 719468;
}

void CivilFromDays(int64_t Z, int& Y, int& M, int& D) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t Doe = Z - Era * 146097;
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives (146096
  // - 100 + 4 - 1) / 365 = 399 and so stays in the era.
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const int64_t Mp = (5 * Doy + 2) / 153;
  D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  // Mp 0 is March. 10 and 11 are January and February, for which the next line adds the year that
  // counting from March took off.
  M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int>(Yoe + Era * 400 + (M <= 2));
}

std::string TwoDigits(int V) {
  std::string R = IntToStr(V);
  return R.size() < 2 ? "0" + R : R;
}

// Writes one format. Letters run in groups ("dd", "yyyy"); a group longer than two stands for
// the full year with yyyy and for two digits otherwise.
void WriteFormat(std::string& Out, const std::string& Fmt, const TDateTimeParts& P,
                 const TFormatSettings& S) {
  for (size_t I = 0; I < Fmt.size();) {
    char C = Fmt[I];
    // Setting bit 0x20 makes the letters match in either case; "/" and ":" already have it. C
    // keeps the original for output.
    char L = static_cast<char>(C | 0x20);
    size_t N = 1;
    while (I + N < Fmt.size() && static_cast<char>(Fmt[I + N] | 0x20) == L &&
           (L == 'd' || L == 'm' || L == 'y' || L == 'h' || L == 'n' || L == 's'))
      ++N;
    auto Field = [&](int V) { Out += N >= 2 ? TwoDigits(V) : IntToStr(V); };
    switch (L) {
    case 'd':
      Field(P.Day);
      break;
    case 'm':
      Field(P.Month);
      break;
    case 'h':
      Field(P.Hour);
      break;
    case 'n':
      Field(P.Min);
      break;
    case 's':
      Field(P.Sec);
      break;
    case 'y': {
      std::string Y = IntToStr(P.Year);
      // Year 5 becomes "0005" with yyyy; 2005 becomes "05" with y or yy.
      if (N >= 3) {
        while (Y.size() < 4)
          Y = "0" + Y;
      } else {
        Y = TwoDigits(P.Year % 100);
      }
      Out += Y;
      break;
    }
    default:
      N = 1;
      Out += C == '/' ? S.DateSeparator : C == ':' ? S.TimeSeparator : C;
    }
    I += N;
  }
}

// A run of 1 to MaxDigits decimal digits at Pos.
bool ReadNumber(const std::string& S, size_t& Pos, size_t MinDigits, size_t MaxDigits, int& V) {
  size_t Start = Pos;
  V = 0;
  while (Pos < S.size() && Pos - Start < MaxDigits && S[Pos] >= '0' && S[Pos] <= '9')
    V = V * 10 + (S[Pos++] - '0');
  // A further digit after the run is a failure, so "123" read with at most two digits is refused
  // instead of leaving the 3 behind. Pos has moved even then.
  return Pos - Start >= MinDigits && !(Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9');
}

} // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
  // The month is tested before DaysInMonth uses it. 29 February 2023 fails here, and Value stays
  // untouched.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  Value = static_cast<double>(DaysFromCivil(Year, Month, Day) + UnixDateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  // The 1000.0 moves the sum to floating point: 06:00 is 21600000 / 86400000 = 0.25.
  Value = (((Hour * 60 + Min) * 60 + Sec) * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime V;
  if (!TryEncodeDate(Year, Month, Day, V)) throw EConvertError("Invalid argument to date encode");
  return V;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime V;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, V))
    throw EConvertError("Invalid argument to time encode");
  return V;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec,
                       TDateTime& Value) {
  TDateTime D, T;
  if (!TryEncodeDate(Year, Month, Day, D) || !TryEncodeTime(Hour, Min, Sec, MSec, T)) return false;
  // Day -1 at 06:00 becomes -1.25. Adding would give -0.75, which decodes as 18:00 on day 0.
  Value = D < 0 ? D - T : D + T;
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  // The day is the whole part towards zero and the time its distance from it, so that values
  // before the epoch decode like those after it; rounding may carry into the next calendar
  // day, which is the next day number on either side of the epoch.
  double Whole = std::trunc(Value);
  int64_t MSecs = std::llround(std::fabs(Value - Whole) * MSecsPerDay);
  int64_t Day = static_cast<int64_t>(Whole);
  // Rounding can yield a full 86400000, which would otherwise decode as hour 24.
  if (MSecs >= static_cast<int64_t>(MSecsPerDay)) {
    MSecs -= static_cast<int64_t>(MSecsPerDay);
    ++Day;
  }
  TDateTimeParts P{};
  CivilFromDays(Day - UnixDateDelta, P.Year, P.Month, P.Day);
  P.MSec = static_cast<int>(MSecs % 1000);
  P.Sec = static_cast<int>(MSecs / 1000 % 60);
  P.Min = static_cast<int>(MSecs / 60000 % 60);
  P.Hour = static_cast<int>(MSecs / 3600000);
  return P;
}

TDateTime Now() {
  timespec Ts{};
  clock_gettime(CLOCK_REALTIME, &Ts);
  tm Local{};
  localtime_r(&Ts.tv_sec, &Local);
  TDateTime V = 0;
  // tm counts years from 1900 and months from 0. A leap second, 60, is lowered to 59, since
  // TryEncodeTime would refuse it and V would stay 0.
  TryEncodeDateTime(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                    Local.tm_min, Local.tm_sec > 59 ? 59 : Local.tm_sec,
                    static_cast<int>(Ts.tv_nsec / 1000000), V);
  return V;
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
  TDateTimeParts P = DecodeDateTime(Value);
  std::string Out;
  WriteFormat(Out, Settings.ShortDateFormat, P, Settings);
  // Tests the rounded parts, so a value less than half a millisecond before midnight is written as
  // the next date alone.
  if (P.Hour != 0 || P.Min != 0 || P.Sec != 0) {
    Out += ' ';
    WriteFormat(Out, Settings.LongTimeFormat, P, Settings);
  }
  return Out;
}

bool TryStrToDateTime(const std::string& S, const TFormatSettings& Settings, TDateTime& Value) {
  // The order of day, month and year, and the year's width, come from the date format.
  char Order[3];
  int Count = 0;
  size_t YearDigits = 4;
  const std::string& F = Settings.ShortDateFormat;
  for (size_t I = 0; I < F.size() && Count < 3; ++I) {
    char L = static_cast<char>(F[I] | 0x20);
    if (L != 'd' && L != 'm' && L != 'y') continue;
    bool Seen = false;
    for (int K = 0; K < Count; ++K)
      Seen = Seen || Order[K] == L;
    // Repeated letters count once: "dd/mm/yyyy" gives the order d, m, y.
    if (!Seen) Order[Count++] = L;
    if (L == 'y') {
      size_t N = 0;
      while (I + N < F.size() && static_cast<char>(F[I + N] | 0x20) == 'y')
        ++N;
      YearDigits = N >= 3 ? 4 : 2;
      // Stops on the last y of the run; the loop's own step moves past it.
      I += N - 1;
    }
  }
  if (Count != 3) return false;

  size_t Pos = 0;
  int Parts[3] = {0, 0, 0}; // day, month, year
  for (int K = 0; K < 3; ++K) {
    if (K > 0) {
      if (Pos >= S.size() || S[Pos] != Settings.DateSeparator) return false;
      ++Pos;
    }
    int V;
    bool IsYear = Order[K] == 'y';
    // The year needs exactly YearDigits digits, while day and month take one or two.
    if (!ReadNumber(S, Pos, IsYear ? YearDigits : 1, IsYear ? YearDigits : 2, V)) return false;
    Parts[Order[K] == 'd' ? 0 : Order[K] == 'm' ? 1 : 2] = V;
  }
  // Two-digit years all fall in 2000 to 2099, so "99" reads as 2099.
  if (YearDigits == 2) Parts[2] += 2000;

  int H = 0, N = 0, Sec = 0;
  // A date alone means midnight. Once a blank follows, hours and minutes are required, so a
  // trailing blank fails.
  if (Pos < S.size()) {
    if (S[Pos] != ' ') return false;
    while (Pos < S.size() && S[Pos] == ' ')
      ++Pos;
    if (!ReadNumber(S, Pos, 1, 2, H)) return false;
    if (Pos >= S.size() || S[Pos] != Settings.TimeSeparator) return false;
    ++Pos;
    if (!ReadNumber(S, Pos, 1, 2, N)) return false;
    if (Pos < S.size()) {
      if (S[Pos] != Settings.TimeSeparator) return false;
      ++Pos;
      if (!ReadNumber(S, Pos, 1, 2, Sec)) return false;
    }
    if (Pos != S.size()) return false;
  }
  // Ranges are checked here, and Value is written only if the whole text was accepted.
  return TryEncodeDateTime(Parts[2], Parts[1], Parts[0], H, N, Sec, 0, Value);
}

TDateTime StrToDateTime(const std::string& S, const TFormatSettings& Settings) {
  TDateTime V;
  if (!TryStrToDateTime(S, Settings, V))
    throw EConvertError(Format("'%s' is not a valid date and time", {S}));
  return V;
}

} // namespace vcl
