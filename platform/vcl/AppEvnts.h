// The application-events component: its message event sees every message that the
// application's loop or ProcessMessages takes from the main thread's queue, before dispatch;
// Handled = true stops the dispatch. Sent messages never pass it, nor do messages that a message
// box's own loop dispatches.
#pragma once

#include "platform/ui/Types.h"
#include "platform/vcl/Controls.h"

#include <functional>

namespace vcl {

using TMessageEvent = std::function<void(ui::MSG& Msg, bool& Handled)>;

class TApplicationEvents : public TComponent {
public:
  explicit TApplicationEvents(TComponent* AOwner);
  ~TApplicationEvents() override;
  TMessageEvent OnMessage;
};

} // namespace vcl
