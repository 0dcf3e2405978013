// Resources embedded in the executable at build time and found by name (letter case ignored,
// as the system's resource names are). The CMake function vesk_embed_resources (forms.cmake)
// turns files into resources of a target.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vcl {

// The bytes of the resource, or nullptr when the executable holds none of that name.
const std::string_view* FindResource(const std::string& name);

namespace detail {
// Called by the generated resource tables as the program starts.
void RegisterResource(const char* name, const unsigned char* data, size_t size);
} // namespace detail

} // namespace vcl
