// Starts the GTK 3 backend that shows the window system's windows on the display. Without it
// (no display, or not called) the window system runs headless.
#pragma once

#include "platform/ui/Types.h"

#include <string>

namespace ui {

// Connects to the display and installs the backend; false (headless) when there is none.
// Main thread; later calls return the first answer.
bool InitGtk();

// The X window that shows a window (0 when it has none yet): for tests that ask the X server
// what it shows, and for embedding foreign windows.
unsigned long NativeWindowId(HWND hwnd);

// The toolkit widget that shows a window and holds the widgets of its children (a GtkWidget*,
// untyped so that this header carries no GTK), for hosting another library's widget inside a
// windowed control; nullptr when the window has none.
void* NativeWidget(HWND hwnd);

// Text for the toolkit, which wants UTF-8: the updater's 8-bit texts are taken as UTF-8 when
// they are valid UTF-8, else as Windows-1252.
const char* ToolkitText(const std::string& text, std::string& storage);

} // namespace ui
