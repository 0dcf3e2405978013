# Files, file times, processes, the named mutex, the per-user folders and code signatures.
vesk_pkg(SODIUM libsodium)
vesk_library(vesk_os
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/File.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mutex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodeSignature.cpp
  DEPS Threads::Threads
  PRIVATE_DEPS PkgConfig::SODIUM)
