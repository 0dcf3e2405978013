// Dates from outside: HTTP dates as servers send them, and the installation's date texts in
// the registry. A decoded HTTP date, written in each of the unambiguous forms, decodes to the
// same second; a failed decode leaves the result alone. A stored date text that reads, and any
// date the setters take, read back to the same second, and no setter stores a text that its
// reader refuses.
#include "engine/Options.h"
#include "platform/http/HttpDate.h"
#include "support/RegistryUtils.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr double Second = 1.0 / 86400;

void CheckHttpDate(const std::string& Text) {
  const int64_t Untouched = INT64_MIN + 12345;
  int64_t Time = Untouched;
  if (!http::DecodeHttpDate(Text, Time)) {
    FUZZ_CHECK(Time == Untouched, "a failed decode leaves the result alone");
    return;
  }
  const time_t T = static_cast<time_t>(Time);
  tm Utc{};
  if (gmtime_r(&T, &Utc) == nullptr) return;
  const int Year = Utc.tm_year + 1900;
  if (Year < 100 || Year > 9999) return; // no four-digit year writes it
  static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char Rfc1123[64], Asctime[64];
  std::snprintf(Rfc1123, sizeof Rfc1123, "%s, %02d %s %04d %02d:%02d:%02d GMT", Days[Utc.tm_wday],
                Utc.tm_mday, Months[Utc.tm_mon], Year, Utc.tm_hour, Utc.tm_min, Utc.tm_sec);
  std::snprintf(Asctime, sizeof Asctime, "%s %s %2d %02d:%02d:%02d %04d", Days[Utc.tm_wday],
                Months[Utc.tm_mon], Utc.tm_mday, Utc.tm_hour, Utc.tm_min, Utc.tm_sec, Year);
  for (const char* Form : {Rfc1123, Asctime}) {
    int64_t Again = 0;
    FUZZ_CHECK(http::DecodeHttpDate(Form, Again), Form);
    FUZZ_CHECK(Again == Time, "a decoded date written again decodes to the same second");
  }
}

const std::string KeyPath = "Software\\Quenmoor\\VeskUpdater\\fuzz\\";

std::unique_ptr<TUpdaterOptions> Installation() {
  auto O = std::make_unique<TUpdaterOptions>(HKEY_CURRENT_USER, KeyPath);
  O->FUid = "u";
  return O;
}

// The moment a date-time stands for: before 30 December 1899 the day counts back while the
// time of day still counts forward, so -1.25 is 29 December 1899 06:00, and -0.25 and 0.25
// are the same moment.
double Moment(double D) {
  const double Day = std::trunc(D);
  return Day + std::fabs(D - Day);
}

bool SameSecond(double A, double B) { return std::fabs(Moment(A) - Moment(B)) < Second * 1.001; }

// A stored text: either it does not read, or what it reads as, stored again, reads back.
void CheckStoredText(const std::string& Text) {
  Installation()->ClearRegistry();
  WriteRegistryString(HKEY_CURRENT_USER, KeyPath + "u\\LastUpdate", Text);
  auto O = Installation();
  try {
    O->LoadFromRegistry();
  } catch (const vcl::EConvertError&) {
    return;
  }
  const double Read = O->LastUpdate();
  auto Writer = Installation();
  Writer->SetLastUpdate(Read);
  auto Reader = Installation();
  Reader->LoadFromRegistry();
  FUZZ_CHECK(SameSecond(Reader->LastUpdate(), Read), "a date read, stored again, reads back");
}

// Any date handed to a setter: taken and read back to the second, or not taken at all.
void CheckSetter(double Value) {
  Installation()->ClearRegistry();
  auto O = Installation();
  O->SetLastFullCheck(Value);
  const bool Taken = O->LastFullCheck() != 0;
  auto Reader = Installation();
  try {
    Reader->LoadFromRegistry();
  } catch (const vcl::EConvertError&) {
    FUZZ_CHECK(false, "no setter stores a text that its reader refuses");
  }
  if (Taken)
    FUZZ_CHECK(SameSecond(Reader->LastFullCheck(), Value), "a date stored reads back");
  else
    FUZZ_CHECK(Reader->LastFullCheck() == 0, "a date not taken is not stored");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vfuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const std::string Rest(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  switch (Data[0] % 3) {
  case 0:
    CheckHttpDate(Rest);
    break;
  case 1:
    CheckStoredText(Rest);
    break;
  default: {
    double Value = 0;
    std::memcpy(&Value, Rest.data(), std::min(Rest.size(), sizeof Value));
    CheckSetter(Value);
    break;
  }
  }
  return 0;
}
