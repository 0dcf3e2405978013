# The browser mouse hook: installed at program start, removed when the main window goes.
vesk_library(vesk_browserhook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserHook.cpp
  DEPS vesk_ui)
