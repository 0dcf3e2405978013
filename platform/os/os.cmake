# Files, file times, processes, the named mutex and the per-user folders.
vesk_library(vesk_os
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/File.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mutex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Paths.cpp
  DEPS Threads::Threads)
