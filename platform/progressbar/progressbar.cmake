# TALProgressBar, the thin progress bars of the main window.
vesk_library(vesk_progressbar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressBar.cpp
  DEPS vesk_vcl_forms)
