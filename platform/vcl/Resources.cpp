#include "platform/vcl/Resources.h"

#include "platform/vcl/Text.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vcl {

namespace {

struct Table {
  std::mutex lock;
  std::map<std::string, std::string_view> byName;
};

// Built on first use: the tables register from static initialisers in any order.
Table& Resources() {
  static Table table;
  return table;
}

} // namespace

const std::string_view* FindResource(const std::string& name) {
  Table& t = Resources();
  std::lock_guard lock(t.lock);
  auto it = t.byName.find(UpperCase(name));
  return it == t.byName.end() ? nullptr : &it->second;
}

void detail::RegisterResource(const char* name, const unsigned char* data, size_t size) {
  Table& t = Resources();
  std::lock_guard lock(t.lock);
  t.byName[UpperCase(name)] = std::string_view(reinterpret_cast<const char*>(data), size);
}

} // namespace vcl
