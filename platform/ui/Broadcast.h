// Registered window messages: a name maps to one number from 0xC000 up in this process, the
// same number for the same name (letter case ignored). Posting a registered message to
// HWND_BROADCAST also reaches every other updater process of the same user that has registered
// the name: it travels by name over a datagram socket per process in the user's private runtime
// folder, and the receiver posts it to its own top-level windows under its own number. Only
// processes of the same user can deliver; anything else is dropped.
#pragma once

#include "platform/ui/Types.h"

#include <string>

namespace ui {

// 0 for an empty name. The first registration opens this process's broadcast socket.
UINT RegisterWindowMessage(const std::string& name);

namespace detail {
// The folder holding the broadcast sockets (created 0700 on first use).
std::string BroadcastFolder();
} // namespace detail

} // namespace ui
