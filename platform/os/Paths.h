// The per-user folders of the updater: the runtime folder for locks and sockets, and the
// configuration folder for the stored settings.
#pragma once

#include <string>

namespace os {

// $XDG_RUNTIME_DIR/VeskUpdater, else /tmp/VeskUpdater-<uid>. Created with mode 0700 when
// missing; it must be a real folder (not a symbolic link) owned by us, and is made private
// again when others were let in. Empty when no such folder can be had.
std::string RuntimeDir();

// $XDG_CONFIG_HOME/VeskUpdater, else ~/.config/VeskUpdater. Not created here. Empty when
// neither the variable nor a home folder is known.
std::string ConfigDir();

} // namespace os
