// The HTTP date forms that replies carry, and the texts that are no such date.
#include "platform/http/HttpDate.h"

#include <gtest/gtest.h>

TEST(HttpDate, DecodesTheThreeFormsWithRfc822Zones) {
  constexpr int64_t t = 784111777; // Sun, 06 Nov 1994 08:49:37 UTC
  const std::pair<const char*, int64_t> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", t},   {"Sunday, 06-Nov-94 08:49:37 GMT", t},
      {"Sun Nov  6 08:49:37 1994", t},        {"Sun Nov 16 08:49:37 1994", t + 10 * 86400},
      {"sun, 06 nov 1994 08:49:37 gmt", t},   {"Sun, 6 Nov 1994 08:49:37 GMT", t},
      {"Sun, 06 Nov 1994 08:49:37 UT", t},    {"Sun, 06 Nov 1994 08:49:37 Z", t},
      {"Sun, 06 Nov 1994 10:49:37 +0200", t}, {"Sun, 06 Nov 1994 06:19:37 -0230", t},
      {"Sun, 06 Nov 1994 03:49:37 EST", t},   {"Sun, 06 Nov 1994 04:49:37 EDT", t},
      {"Sun, 06 Nov 1994 00:49:37 PST", t},   {"Sunday, 06-Nov-94 02:49:37 CST", t},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
  };
  for (const auto& [text, expected] : cases) {
    int64_t decoded = 0;
    EXPECT_TRUE(http::DecodeHttpDate(text, decoded)) << text;
    EXPECT_EQ(decoded, expected) << text;
  }
}

TEST(HttpDate, RejectsWhatIsNoHttpDate) {
  const char* cases[] = {
      "",
      "yesterday",
      "1994-11-06T08:49:37Z",
      "Sun, 06 Nov 1994 08:49:37",      // no zone
      " Sun, 06 Nov 1994 08:49:37 GMT", // blanks are the caller's to trim
      "Sun, 06 Nov 1994 08:49:37 GMT junk",
      "Sun, 06 Nov 1994 08:49:37 J", // not a military zone
      "Sun, 06 Nov 94 08:49:37 GMT", // two-digit year in the RFC 1123 form
      "Sun, 06 Nov 0094 08:49:37 GMT", // not 1994
      "Sun Nov  6 08:49:37 0094",
      "Mon, 01 Jan 0001 00:00:00 GMT", // not 2001
      "Sunday, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Foo 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT",
      "Sun Nov 6 08:49:37 1994 GMT",
  };
  for (const char* text : cases) {
    int64_t decoded = 42;
    EXPECT_FALSE(http::DecodeHttpDate(text, decoded)) << text;
    EXPECT_EQ(decoded, 42) << text;
  }
}
