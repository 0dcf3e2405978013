# The class library's streams and threads; threads wait on the window system's event objects and
# wake its main thread.
vesk_library(vesk_vcl_streams
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Streams.cpp
  DEPS vesk_vcl_base vesk_os)

vesk_library(vesk_vcl_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Threads.cpp
  DEPS vesk_vcl_base vesk_ui Threads::Threads)
