/*
 * Execute passes URL to ui::OpenURL and returns its result.
 */
#include "platform/vcl/ExtActns.h"

#include "platform/ui/Shell.h"

namespace vcl {

bool TBrowseURL::Execute() {
  return ui::OpenURL(URL);
}

} // namespace vcl
