#include "platform/http/HttpDate.h"

#include "platform/vcl/Text.h"

#include <curl/curl.h>

#include <cctype>
#include <initializer_list>
#include <string_view>

namespace http {

namespace {

// libcurl's decoder is lenient: it takes many shapes that are no HTTP date and fills in what is
// missing. So the shape is checked here first, and libcurl only does the arithmetic.
class TShape {
public:
  explicit TShape(const std::string& text) : FText(text) {}

  bool Char(char c) {
    if (FAt < FText.size() && FText[FAt] == c) {
      ++FAt;
      return true;
    }
    return false;
  }
  bool Digits(size_t min, size_t max) {
    size_t n = 0;
    while (n < max && FAt + n < FText.size() &&
           std::isdigit(static_cast<unsigned char>(FText[FAt + n])))
      ++n;
    if (n < min) return false;
    FAt += n;
    return true;
  }
  // One of names, as a whole word, without regard to case.
  bool Word(std::initializer_list<std::string_view> names) {
    size_t n = 0;
    while (FAt + n < FText.size() && std::isalpha(static_cast<unsigned char>(FText[FAt + n])))
      ++n;
    std::string_view word(FText.data() + FAt, n);
    for (std::string_view name : names)
      if (vcl::SameText(word, name)) {
        FAt += n;
        return true;
      }
    return false;
  }
  bool Time() { return Digits(2, 2) && Char(':') && Digits(2, 2) && Char(':') && Digits(2, 2); }
  // A year of four digits. libcurl takes one below 100 for a two-digit year (0094 for 1994),
  // so those are no date here.
  bool Year() {
    const size_t at = FAt;
    return Digits(4, 4) && !(FText[at] == '0' && FText[at + 1] == '0');
  }
  // The zones of RFC 822: names, the military letters (J is not one), numeric offsets.
  bool Zone() {
    if (Word({"UT", "GMT", "EST", "EDT", "CST", "CDT", "MST", "MDT", "PST", "PDT"})) return true;
    if (Char('+') || Char('-')) return Digits(4, 4);
    if (FAt + 1 == FText.size() && std::isalpha(static_cast<unsigned char>(FText[FAt])) &&
        vcl::UpCase(FText[FAt]) != 'J') {
      ++FAt;
      return true;
    }
    return false;
  }
  bool Month() {
    return Word(
        {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
  }
  bool Wkday() { return Word({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}); }
  bool Weekday() {
    return Word({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
  }
  bool End() const { return FAt == FText.size(); }

private:
  const std::string& FText;
  size_t FAt = 0;
};

bool IsRfc1123(const std::string& text) {
  TShape s(text);
  return s.Wkday() && s.Char(',') && s.Char(' ') && s.Digits(1, 2) && s.Char(' ') && s.Month() &&
         s.Char(' ') && s.Year() && s.Char(' ') && s.Time() && s.Char(' ') && s.Zone() &&
         s.End();
}

bool IsRfc850(const std::string& text) {
  TShape s(text);
  return s.Weekday() && s.Char(',') && s.Char(' ') && s.Digits(2, 2) && s.Char('-') && s.Month() &&
         s.Char('-') && s.Digits(2, 2) && s.Char(' ') && s.Time() && s.Char(' ') && s.Zone() &&
         s.End();
}

bool IsAsctime(const std::string& text) {
  TShape s(text);
  if (!(s.Wkday() && s.Char(' ') && s.Month() && s.Char(' '))) return false;
  // The day is two digits, or a blank and one digit.
  if (!(s.Char(' ') ? s.Digits(1, 1) : s.Digits(2, 2))) return false;
  return s.Char(' ') && s.Time() && s.Char(' ') && s.Year() && s.End();
}

} // namespace

bool DecodeHttpDate(const std::string& Text, int64_t& UnixTime) {
  if (!IsRfc1123(Text) && !IsRfc850(Text) && !IsAsctime(Text)) return false;
  time_t t = curl_getdate(Text.c_str(), nullptr);
  if (t == -1) return false;
  UnixTime = static_cast<int64_t>(t);
  return true;
}

} // namespace http
