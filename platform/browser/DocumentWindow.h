// The class name of the embedded browser's document window: the window that shows the page and
// takes its pointer input. Code that treats input over the page specially compares with it.
#pragma once

namespace browser {

inline constexpr char DocumentWindowClass[] = "VeskWebDocument";

} // namespace browser
