# The worker-thread base that the main thread waits on while it dispatches messages.
vesk_library(vesk_waitingthread
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaitingThread.cpp
  DEPS vesk_vcl_threads vesk_ui)
