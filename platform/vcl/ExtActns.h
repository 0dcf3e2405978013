// The browse-URL action: opens its web address in the user's default browser.
#pragma once

#include "platform/vcl/Controls.h"

#include <string>

namespace vcl {

class TBrowseURL : public TComponent {
public:
  explicit TBrowseURL(TComponent* AOwner) : TComponent(AOwner) {}
  std::string URL;
  // Hands URL to the desktop (http and https addresses only); false when it was refused.
  bool Execute();
};

} // namespace vcl
