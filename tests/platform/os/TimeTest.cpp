/*
 * Checks the conversions of os/Time.h between calendar fields and three other forms: day numbers
 * held in a double, UTC seconds with nanoseconds, and packed DOS dates. Most tests run a table of
 * cases, with limits placed right beside the first refused value. Text turns the fields into one
 * string for comparing and for failure messages. The local-time test sets TZ itself, so the
 * machine's own zone does not matter.
 */
#include "platform/os/Time.h"

#include "tests/platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using os::CalendarTime;

std::string Text(const CalendarTime& f) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.Year, f.Month, f.Day,
                f.Hour, f.Minute, f.Second, f.Millisecond);
  return buffer;
}

TEST(OsTime, DateTimesDecodeAndEncode) {
  struct Case {
    // The whole part counts days from 30 December 1899 and the size of the fraction is the time of
    // day: -1.25 is one day back, then 06:00.
    double dateTime;
    const char* fields;
    bool exact; // encodes back to the same number
  } const cases[] = {
      {0.0, "1899-12-30 00:00:00.000", true},       {1.5, "1899-12-31 12:00:00.000", true},
      {-1.25, "1899-12-29 06:00:00.000", true}, // days back, time of day forward
      {-0.5, "1899-12-30 12:00:00.000", false}, // the same moment as 0.5
      {45281.75, "2023-12-21 18:00:00.000", true},  {60.0, "1900-02-28 00:00:00.000", true},
      {61.0, "1900-03-01 00:00:00.000", true},      {-693593.0, "0001-01-01 00:00:00.000", true},
      {2958465.0, "9999-12-31 00:00:00.000", true},
  };
  for (const Case& c : cases) {
    CalendarTime f;
    ASSERT_TRUE(os::DecodeDateTime(c.dateTime, f)) << c.dateTime;
    EXPECT_EQ(Text(f), c.fields) << c.dateTime;
    double back = 0;
    ASSERT_TRUE(os::EncodeDateTime(f, back));
    if (c.exact) {
      EXPECT_DOUBLE_EQ(back, c.dateTime) << c.fields;
    }
  }
}

TEST(OsTime, MillisecondsRoundIntoTheNextDay) {
  CalendarTime f;
  // 0.4 ms before 1 January 1900, 00:00: the rounded milliseconds make it midnight of that day.
  ASSERT_TRUE(os::DecodeDateTime(3.0 - 0.4 / 86400000.0, f));
  // Day 3 is 2 January 1900, so the carry must reach the date and not stop at 24:00:00 on the day
  // before.
  EXPECT_EQ(Text(f), "1900-01-02 00:00:00.000");
  ASSERT_TRUE(os::DecodeDateTime(2.0 + 1.5 / 86400.0, f));
  EXPECT_EQ(Text(f), "1900-01-01 00:00:01.500");
}

TEST(OsTime, BadDateTimesAndFieldsAreRefused) {
  CalendarTime f;
  // The last two numbers lie one day outside the range from year 1 to year 9999 that the table
  // above decodes.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 2958466.0, -693594.0})
    EXPECT_FALSE(os::DecodeDateTime(bad, f)) << bad;
  struct Case {
    CalendarTime f;
    bool valid;
  } const cases[] = {
      {{2024, 2, 29, 0, 0, 0, 0}, true},    {{2023, 2, 29, 0, 0, 0, 0}, false},
      {{1900, 2, 29, 0, 0, 0, 0}, false},   {{2000, 2, 29, 0, 0, 0, 0}, true},
      {{2023, 13, 1, 0, 0, 0, 0}, false},   {{2023, 4, 31, 0, 0, 0, 0}, false},
      {{2023, 1, 1, 24, 0, 0, 0}, false},   {{2023, 1, 1, 0, 60, 0, 0}, false},
      {{2023, 1, 1, 0, 0, 0, 1000}, false}, {{0, 1, 1, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    double dt;
    EXPECT_EQ(os::EncodeDateTime(c.f, dt), c.valid) << Text(c.f);
  }
}

TEST(OsTime, UtcAndLocalDifferByTheCurrentOffset) {
  // POSIX zone strings count westward, so "XST-3" is three hours ahead of UTC.
  ostest::ScopedEnv tz("TZ", "XST-3");
  CalendarTime f;
  ASSERT_TRUE(os::UtcToLocal({0, 0}, f));
  EXPECT_EQ(Text(f), "1970-01-01 03:00:00.000");
  // -10801 plus 10800 is -1, the last second of 1969. The nanoseconds are cut to 999 ms, as
  // rounding would carry into 1970.
  ASSERT_TRUE(os::UtcToLocal({-10801, 999999999}, f)); // before 1970 the seconds floor
  EXPECT_EQ(Text(f), "1969-12-31 23:59:59.999");
  ASSERT_TRUE(os::UtcToLocal({1703168617, 0}, f)); // 2023-12-21 14:23:37 UTC
  EXPECT_EQ(Text(f), "2023-12-21 17:23:37.000");

  timespec utc{};
  ASSERT_TRUE(os::LocalToUtc({2023, 12, 21, 17, 23, 37, 250}, utc));
  EXPECT_EQ(utc.tv_sec, 1703168617);
  EXPECT_EQ(utc.tv_nsec, 250000000);
  EXPECT_TRUE(os::LocalToUtc({1601, 1, 1, 0, 0, 0, 0}, utc));
  // Local time is ahead, so its midnight comes 10800 seconds earlier in UTC. One second before
  // this local time is already refused.
  EXPECT_EQ(utc.tv_sec, -11644473600 - 3 * 3600);
  EXPECT_FALSE(os::LocalToUtc({1600, 12, 31, 23, 59, 59, 0}, utc));
  EXPECT_FALSE(os::LocalToUtc({30828, 1, 1, 0, 0, 0, 0}, utc));
  EXPECT_FALSE(os::LocalToUtc({2023, 2, 30, 0, 0, 0, 0}, utc));
}

TEST(OsTime, PackedDosDates) {
  struct Case {
    CalendarTime local;
    // Year minus 1980, month and day fill the high 16 bits in 7, 4 and 5 bits; hour, minute and
    // half the seconds fill the low ones. In 2044 the year field reaches 64, which sets the sign
    // bit.
    int32_t packed;
  } const cases[] = {
      {{1980, 1, 1, 0, 0, 0, 0}, 0x00210000},
      {{2023, 12, 21, 14, 23, 37, 0}, 0x579572F2}, // the odd second drops to 36
      {{2023, 12, 21, 14, 23, 36, 999}, 0x579572F2},
      {{2043, 12, 31, 23, 59, 59, 0}, 0x7F9FBF7D},
      {{2044, 1, 1, 0, 0, 0, 0}, static_cast<int32_t>(0x80210000u)}, // negative from here on
      {{2107, 12, 31, 23, 59, 59, 0}, static_cast<int32_t>(0xFF9FBF7Du)},
      {{1979, 12, 31, 23, 59, 59, 0}, -1},
      {{2108, 1, 1, 0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(os::PackDosDateTime(c.local), c.packed) << Text(c.local);
  // Valid dates can be negative, so a caller must compare with -1 to detect a refusal.
  EXPECT_LT(os::PackDosDateTime({2044, 1, 1, 0, 0, 0, 0}), 0);
}

} // namespace
