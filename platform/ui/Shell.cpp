/*
 * Checks that an address is http or https and hands it to GIO's default handler.
 */
#include "platform/ui/Shell.h"

#include <gio/gio.h>
#include <strings.h>

namespace ui {

bool IsWebAddress(const std::string& url) {
  const bool web =
      strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
  // The explicit length keeps the leading NUL in the set of refused characters.
  return web && url.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

bool OpenURL(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

} // namespace ui
