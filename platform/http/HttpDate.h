// HTTP dates as replies carry them (Last-Modified and the like): the three forms of HTTP/1.1,
// RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and
// asctime ("Sun Nov  6 08:49:37 1994"), with the zone names and numeric offsets of RFC 822 in
// place of GMT.
#pragma once

#include <cstdint>
#include <string>

namespace http {

// Seconds since 1970-01-01 00:00 UTC of Text, which must be exactly one of the three forms
// (no blanks around it). False for anything else, and then UnixTime is left alone.
bool DecodeHttpDate(const std::string& Text, int64_t& UnixTime);

} // namespace http
