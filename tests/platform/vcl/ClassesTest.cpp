/*
 * Exercises number, text and date conversion, file masks, object and string lists, and assignment
 * by calling them directly and comparing the results with literal values. Larger tests walk a
 * local table of cases and add the input to the failure message, so a failing row identifies
 * itself. Conversions are also run in pairs, encoding then decoding or writing then reading back,
 * which catches a disagreement between the two directions. Refusals are checked as a false result
 * from the Try forms and as an exception from the raising forms. The tests keep no common state
 * and may run in any order.
 */
#include "platform/vcl/DateUtils.h"
#include "platform/vcl/Lists.h"
#include "platform/vcl/Masks.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace vcl;

// An empty optional marks text that must be refused. The two widths are listed apart because they
// differ: "2147483648" is refused in 32 bits but read in 64, and "$FFFFFFFF" is the bit pattern -1
// in 32 bits but 4294967295 in 64. Leading zeros do not use up hex width, so "$0000000001" is 1.
// Blanks may lead a decimal number but not a dollar form, and nothing may follow the digits.
TEST(VclIntegers, AcceptsExactlyTheDecimalAndDollarHexForms) {
  struct Case {
    std::string Text;
    std::optional<int32_t> As32;
    std::optional<int64_t> As64;
  } Cases[] = {
      {"0", 0, 0},
      {"+12", 12, 12},
      {"  42", 42, 42},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", {}, 2147483648LL},
      {"4294967296", {}, 4294967296LL},
      {"-9223372036854775808", {}, INT64_MIN},
      {"9223372036854775807", {}, INT64_MAX},
      {"9223372036854775808", {}, {}},
      {"$FFFFFFFF", -1, 0xFFFFFFFFLL},
      {"$ffffffff", -1, 0xFFFFFFFFLL},
      {"$0000000001", 1, 1},
      {"$80000000", INT32_MIN, 0x80000000LL},
      {"$123456789", {}, 0x123456789LL},
      {"$FFFFFFFFFFFFFFFF", {}, -1},
      {"$10000000000000000", {}, {}},
      {"42 ", {}, {}},
      {"", {}, {}},
      {" ", {}, {}},
      {"-", {}, {}},
      {"+-1", {}, {}},
      {"\t1", {}, {}},
      {"$", {}, {}},
      {"$ 1", {}, {}},
      {" $1", {}, {}},
      {"$-1", {}, {}},
      {"$0x1", {}, {}},
      {"0x10", {}, {}},
      {"1e3", {}, {}},
      {"12abc", {}, {}},
  };
  for (const auto& C : Cases) {
    // No row expects 77, so a call that returns true without storing a result fails the value
    // check.
    int32_t V32 = 77;
    int64_t V64 = 77;
    EXPECT_EQ(TryStrToInt(C.Text, V32), C.As32.has_value()) << '"' << C.Text << '"';
    if (C.As32) {
      EXPECT_EQ(V32, *C.As32) << C.Text;
    }
    EXPECT_EQ(TryStrToInt64(C.Text, V64), C.As64.has_value()) << '"' << C.Text << '"';
    if (C.As64) {
      EXPECT_EQ(V64, *C.As64) << C.Text;
    }
  }
}

TEST(VclIntegers, RaisingFormsNameTheText) {
  // The loop variable is a std::string so that the expected message can be joined with +, which
  // two plain character pointers do not allow.
  for (const std::string Text : {"12abc", "", "$ 1"}) {
    try {
      StrToInt(Text);
      ADD_FAILURE() << Text;
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), "'" + Text + "' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt64(Text), EConvertError);
  }
  EXPECT_EQ(StrToInt64("-17"), -17);
}

TEST(VclIntegers, WritesDecimalAndPaddedUpperHex) {
  EXPECT_EQ(IntToStr(-1048576), "-1048576");
  // The lowest value has no positive counterpart in int64_t, so a conversion that negated first
  // would overflow here.
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(0xFFEE, 8), "0000FFEE");
  EXPECT_EQ(IntToHex(0x1234ABCD, 8), "1234ABCD");
  EXPECT_EQ(IntToHex(0, 8), "00000000");
  // The digit count is a minimum: nine hex digits asked for at width 8 come out whole, not cut.
  EXPECT_EQ(IntToHex(0x123456789ULL, 8), "123456789");
}

TEST(VclText, FormatsTrimsAndFoldsOnlyAscii) {
  // Arguments fill the %s places from left to right, %% becomes one percent sign, and %d is copied
  // as it stands.
  EXPECT_EQ(Format("'%s' at %s%% %d", {"a", "b"}), "'a' at b% %d");
  // A %s with no argument left produces nothing rather than an error.
  EXPECT_EQ(Format("%s%s", {"x"}), "x");
  EXPECT_EQ(Trim("\r\n\t a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(UpperCase("abz\xe9"), "ABZ\xe9");
  EXPECT_EQ(LowerCase("ABZ\xc9"), "abz\xc9");
  EXPECT_TRUE(SameText("Data\\A.dat", "DATA\\a.DAT"));
  // These bytes are the small and capital form of one letter in Latin-1; they stay different
  // because only A to Z are folded.
  EXPECT_FALSE(SameText("\xe9", "\xc9"));
  EXPECT_FALSE(SameText("ab", "abc"));
  // A header value loses only blanks and tabs: other control bytes are the value's own.
  EXPECT_EQ(TrimBlanks(" \t 12 34\t "), "12 34");
  // The literal is split because a hex escape takes in every hex digit after it, so the 1 and 2
  // would otherwise become part of the escape.
  EXPECT_EQ(TrimBlanks("\x0b" "12\r"), "\x0b" "12\r");
  EXPECT_EQ(TrimBlanks(" \t "), "");
}

// Day 0 is 30 December 1899 and earlier dates are negative. 1 January 1900 is 2, and adding 31 and
// 28 days gives 61 for 1 March, so 1900 has no leap day.
TEST(VclDates, EncodesDaysSinceTheEndOf1899) {
  struct Case {
    int Y, M, D;
    double Days;
  } Cases[] = {
      {1899, 12, 30, 0},   {1899, 12, 29, -1},   {1900, 1, 1, 2},         {1900, 3, 1, 61},
      {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Days) << C.Y << '-' << C.M << '-' << C.D;
    TDateTimeParts P = DecodeDateTime(C.Days);
    // Packing the date as yyyymmdd compares three fields at once: 29 February 2024 becomes
    // 20240229.
    EXPECT_EQ(P.Year * 10000 + P.Month * 100 + P.Day, C.Y * 10000 + C.M * 100 + C.D);
  }
  TDateTime V;
  // Only the first entry names std::tuple; the other braces take their type from it. The rows
  // cover a missing leap day, a month and days out of range, and the years just outside 1 to 9999.
  for (auto [Y, M, D] : {std::tuple{2023, 2, 29},
                         {2024, 13, 1},
                         {2024, 4, 31},
                         {0, 1, 1},
                         {10000, 1, 1},
                         {2024, 1, 0}})
    EXPECT_FALSE(TryEncodeDate(Y, M, D, V)) << Y << '-' << M << '-' << D;
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  // Hour 24 and second 60 are refused, not carried into the next day or minute.
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, V));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, V));
}

TEST(VclDates, DecodesTimesToTheMillisecondAndCarriesIntoTheNextDay) {
  TDateTime V;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 14, 5, 9, 700, V));
  TDateTimeParts P = DecodeDateTime(V);
  // The digits read hhmmss and milliseconds, so 14:05:09.700 is 140509700. The fraction of a day
  // is not exact in binary, so decoding has to round; cutting off could give 699.
  EXPECT_EQ(P.Hour * 10000000 + P.Min * 100000 + P.Sec * 1000 + P.MSec, 140509700);
  // Half a millisecond before midnight rounds to the next day's 00:00:00.000.
  P = DecodeDateTime(EncodeDate(2024, 12, 31) + 1 - 0.4 / MSecsPerDay);
  // The missing 0.4 millisecond is less than half, so the time rounds up to a full day, and the
  // carry must move day, month and year together.
  EXPECT_EQ(P.Year * 10000 + P.Month * 100 + P.Day, 20250101);
  EXPECT_EQ(P.Hour + P.Min + P.Sec + P.MSec, 0);
  // Before the epoch the time still counts from the start of its day.
  ASSERT_TRUE(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, V));
  // The time is added by size, away from zero: day -1 at 06:00 is -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(V, -1.25);
  P = DecodeDateTime(V);
  EXPECT_EQ(P.Day * 100 + P.Hour, 2906);
  // There, too, a time that rounds up to midnight carries into the next calendar day: the
  // last instant of 29 December 1899 (-1.99999...) belongs to 30 December, day 0.
  struct Case {
    TDateTime Value;
    int Date;
  } Carries[] = {
      {-1 - (1 - 0.4 / MSecsPerDay), 18991230},
      {-(1 - 0.4 / MSecsPerDay), 18991231},
      {-2 - (1 - 0.4 / MSecsPerDay), 18991229},
  };
  // The whole part picks the day and the size of the fraction the time. The second value, about
  // -0.99999, is the end of day 0, 30 December, and carries to the 31st; the third ends day -2,
  // the 28th, and carries to the 29th.
  for (const auto& C : Carries) {
    P = DecodeDateTime(C.Value);
    EXPECT_EQ(P.Year * 10000 + P.Month * 100 + P.Day, C.Date) << C.Value;
    EXPECT_EQ(P.Hour + P.Min + P.Sec + P.MSec, 0) << C.Value;
  }
}

TEST(VclDates, NowIsTheLocalClock) {
  time_t T = time(nullptr);
  tm L{};
  localtime_r(&T, &L);
  TDateTime Expected;
  // The C library counts tm_year from 1900 and tm_mon from 0, hence the two corrections.
  ASSERT_TRUE(TryEncodeDateTime(L.tm_year + 1900, L.tm_mon + 1, L.tm_mday, L.tm_hour, L.tm_min,
                                L.tm_sec, 0, Expected));
  // Five seconds, as a part of a day, cover the dropped milliseconds and the delay between the two
  // clock readings.
  EXPECT_NEAR(Now(), Expected, 5.0 / 86400);
}

// Minutes are written nn because mm is the month. Fields not set here keep the defaults of
// TFormatSettings.
TFormatSettings DottedSettings() {
  TFormatSettings S;
  S.DateSeparator = '.';
  S.ShortDateFormat = "dd.mm.yyyy";
  S.LongTimeFormat = "hh:nn:ss";
  return S;
}

// Milliseconds are cut, not rounded, and do not count as a time: 00:00:00.400 gives the date
// alone, while 00:00:01 brings the time with it.
TEST(VclDateText, WritesTheTimeOnlyWhenItIsNotMidnight) {
  const TFormatSettings S = DottedSettings();
  TDateTime V;
  struct Case {
    int Y, M, D, H, N, Sec, MS;
    const char* Text;
  } Cases[] = {
      {2024, 3, 5, 0, 0, 0, 0, "05.03.2024"},
      {2024, 3, 5, 0, 0, 0, 400, "05.03.2024"},
      {2024, 3, 5, 14, 5, 9, 700, "05.03.2024 14:05:09"},
      {2024, 3, 5, 0, 0, 1, 0, "05.03.2024 00:00:01"},
      {1, 1, 1, 23, 59, 59, 0, "01.01.0001 23:59:59"},
  };
  for (const auto& C : Cases) {
    ASSERT_TRUE(TryEncodeDateTime(C.Y, C.M, C.D, C.H, C.N, C.Sec, C.MS, V));
    EXPECT_EQ(DateTimeToStr(V, S), C.Text);
  }
  TFormatSettings Slashed;
  Slashed.ShortDateFormat = "m/d/yy";
  Slashed.DateSeparator = '-';
  // The slash in the pattern stands for DateSeparator, so it comes out as a dash; single m and d
  // drop the leading zero.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), Slashed), "3-5-24");
}

// Reading allows one-digit fields, several blanks before the time and missing seconds. It still
// wants the set separator, a four-digit year and an existing date, and the whole text must be used
// up.
TEST(VclDateText, ReadsTheWrittenFormsAndSomeLooserOnes) {
  const TFormatSettings S = DottedSettings();
  struct Case {
    const char* Text;
    std::optional<TDateTime> Value;
  } Cases[] = {
      {"05.03.2024", EncodeDate(2024, 3, 5)},
      {"05.03.2024 14:05:09", EncodeDate(2024, 3, 5) + EncodeTime(14, 5, 9, 0)},
      {"5.3.2024 7:08", EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 0, 0)},
      {"05.03.2024   14:05:09", EncodeDate(2024, 3, 5) + EncodeTime(14, 5, 9, 0)},
      {"29.02.2024 23:59:59", EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 0)},
      {"05/03/2024", {}},
      {"05.03.24", {}},
      {"31.02.2024", {}},
      {"05.03.2024 24:00:00", {}},
      {"05.03.2024 14", {}},
      {"05.03.2024 14:05:09:01", {}},
      {"05.03.2024 ", {}},
      {" 05.03.2024", {}},
      {"05.03.2024x", {}},
      {"005.03.2024", {}},
      {"", {}},
  };
  for (const auto& C : Cases) {
    TDateTime V = -7;
    ASSERT_EQ(TryStrToDateTime(C.Text, S, V), C.Value.has_value()) << '"' << C.Text << '"';
    if (C.Value) {
      // A billionth of a day is about 0.09 milliseconds: wide enough for floating-point error, too
      // narrow to hide a wrong millisecond.
      EXPECT_NEAR(V, *C.Value, 1e-9) << C.Text;
    }
  }
  try {
    StrToDateTime("bogus", S);
    ADD_FAILURE();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "'bogus' is not a valid date and time");
  }
}

TEST(VclDateText, EveryWrittenTextReadsBackToTheSameSecond) {
  const TFormatSettings S = DottedSettings();
  // Steps of a little over 37 hours with odd milliseconds sweep days, times and leap years.
  for (TDateTime V = EncodeDate(1990, 1, 1); V < EncodeDate(2060, 1, 1); V += 1.5487654321) {
    TDateTime Back = StrToDateTime(DateTimeToStr(V, S), S);
    TDateTimeParts A = DecodeDateTime(V), B = DecodeDateTime(Back);
    // The fields are compared instead of the values because the text drops the milliseconds, so
    // Back may be up to a second below V.
    ASSERT_EQ(std::tuple(A.Year, A.Month, A.Day, A.Hour, A.Min, A.Sec),
              std::tuple(B.Year, B.Month, B.Day, B.Hour, B.Min, B.Sec))
        << DateTimeToStr(V, S);
    ASSERT_EQ(B.MSec, 0);
  }
}

// A star also matches nothing and crosses path separators, and the backslash is an ordinary
// character. A negated set still consumes one character, so "[!a-c]x" does not match "x". Inside a
// set a star is literal, as is a dash at the end.
TEST(VclMasks, MatchesWholeNamesWithStarsSetsAndAsciiCaseFolded) {
  struct Case {
    const char* Mask;
    const char* Name;
    bool Matches;
  } Cases[] = {
      {"*.dll", "System\\Engine.DLL", true},
      {"*.dll", "Engine.dll.bak", false},
      {"*", "", true},
      {"*", "a\\b/c", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "aXc", true},
      {"data\\*.pak", "DATA\\sub\\x.PAK", true},
      {"*a*b", "xaxb", true},
      {"*a*b", "xaxbx", false},
      {"**b", "b", true},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"[a-c]x", "Bx", true},
      {"[A-C]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "x", false},
      {"[xyz]", "Y", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"\xe9*", "\xe9t\xe9", true},
      {"\xe9", "\xc9", false},
      {"*.*", "noext", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TMask(C.Mask).Matches(C.Name), C.Matches) << C.Mask << " ~ " << C.Name;
  EXPECT_TRUE(MatchesMask("Readme.TXT", "*.txt"));
}

TEST(VclMasks, RefusesUnclosedAndEmptySetsAndRangesWithoutAStart) {
  for (const char* Mask :
       {"[abc", "x[", "[!", "[]", "[!]", "[-a]", "[-]", "[a-c-e]", "a[b-", "[z-a]"}) {
    try {
      // The constructor itself raises, so a malformed mask fails before any name is compared.
      TMask M(Mask);
      ADD_FAILURE() << Mask;
    } catch (const EMaskException& E) {
      EXPECT_NE(E.Message().find(std::string("'") + Mask + "' is an invalid mask"),
                std::string::npos)
          << E.Message();
    }
  }
}

TEST(VclMasks, ManyStarsStayFast) {
  // A backtracking matcher would take exponential time here; this one takes steps times chars.
  TMask M("*a*a*a*a*a*a*a*a*a*a*a*a*b");
  // No b ever appears, so a backtracking matcher would try every way of sharing the letters among
  // the stars before giving up.
  EXPECT_FALSE(M.Matches(std::string(5000, 'a')));
}

// Counts living objects in the caller's variable, which must outlive them. The destructor is
// virtual, so a list deleting through TObject still lowers the count.
struct TTracked : TObject {
  explicit TTracked(int& Alive) : FAlive(Alive) { ++FAlive; }
  ~TTracked() override { --FAlive; }
  int& FAlive;
};

TEST(VclObjectList, AnOwningListFreesWhatItDropsAndABorrowingOneNothing) {
  int Alive = 0;
  {
    TObjectList L;
    ASSERT_TRUE(L.OwnsObjects());
    TTracked* A = new TTracked(Alive);
    TTracked* B = new TTracked(Alive);
    TTracked* C = new TTracked(Alive);
    EXPECT_EQ(L.Add(A), 0);
    L.Add(B);
    L.Add(C);
    // A null item takes up a slot like any other; it is the one entry left when Count is 1 below.
    L.Add(nullptr);
    L.Delete(0);
    EXPECT_EQ(Alive, 2);
    EXPECT_EQ(L.Items(0), B);
    EXPECT_EQ(L.Extract(B), B);
    EXPECT_EQ(Alive, 2);
    // Extract handed B back without freeing it, so the test must; that leaves C as the only living
    // object before Remove.
    delete B;
    EXPECT_EQ(L.Remove(C), 0);
    EXPECT_EQ(Alive, 0);
    EXPECT_EQ(L.Count(), 1);
    EXPECT_THROW(L.Items(1), EListError);
    EXPECT_THROW(L.Delete(-1), EListError);
    L.Add(new TTracked(Alive));
    L.Add(new TTracked(Alive));
    L.Clear();
    EXPECT_EQ(Alive, 0);
    // Left in the list so that the list's destructor has something to free.
    L.Add(new TTracked(Alive));
  }
  EXPECT_EQ(Alive, 0);

  // This object lives on the stack, so a list that freed it would corrupt the program, not just
  // the count.
  TTracked Kept(Alive);
  {
    TObjectList Borrowing(false);
    Borrowing.Add(&Kept);
    Borrowing.Delete(0);
    // Added again so that destroying a borrowing list that still holds an item is covered as well
    // as Delete.
    Borrowing.Add(&Kept);
  }
  EXPECT_EQ(Alive, 1);
}

TEST(VclStringList, IndexesFindsWithoutCaseAndRefusesBadIndices) {
  TStringList L;
  EXPECT_EQ(L.Add("alpha"), 0);
  L.Add("Beta");
  L.Insert(0, "first");
  // Inserting at an index equal to Count appends, giving first, alpha, Beta, last.
  L.Insert(3, "last");
  EXPECT_EQ(L.Count(), 4);
  EXPECT_EQ(L.Strings(1), "alpha");
  EXPECT_EQ(L.IndexOf("BETA"), 2);
  EXPECT_EQ(L.IndexOf("gamma"), -1);
  L.Put(1, "changed");
  L.Delete(0);
  EXPECT_EQ(L.Strings(0), "changed");
  // Three strings remain after the Delete, so 3 is the first index past the end.
  EXPECT_THROW(L.Strings(3), EListError);
  EXPECT_THROW(L.Insert(5, "x"), EListError);
  try {
    L.Delete(7);
    ADD_FAILURE();
  } catch (const EListError& E) {
    EXPECT_EQ(E.Message(), "List index out of bounds (7)");
  }
}

struct TPoint : TPersistent {
  int X = 0;
  void AssignTo(TPersistent* Dest) const override {
    // The source knows which targets it can fill. Any other target goes to the base method, which
    // raises the error naming both classes.
    if (auto* P = dynamic_cast<TPoint*>(Dest))
      P->X = X;
    else
      TPersistent::AssignTo(Dest);
  }
};
struct TOther : TPersistent {};

TEST(VclPersistent, AssignHandsOverToTheSourceAndNamesBothClassesWhenItCannot) {
  TPoint A, B;
  A.X = 5;
  B.Assign(&A);
  EXPECT_EQ(B.X, 5);
  TOther O;
  // Returns the conversion error's message, or a fixed text when the call succeeds, so a missing
  // exception shows up as a plain mismatch.
  auto MessageOf = [](auto&& F) {
    try {
      F();
    } catch (const EConvertError& E) {
      return E.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(MessageOf([&] { B.Assign(nullptr); }), "Cannot assign a nil to a TPoint");
  EXPECT_EQ(MessageOf([&] { O.Assign(&A); }), "Cannot assign a TPoint to a TOther");
  EXPECT_EQ(MessageOf([&] { B.Assign(&O); }), "Cannot assign a TOther to a TPoint");
}

} // namespace
