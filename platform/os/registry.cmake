# The per-user registry store, on SQLite.
vesk_pkg(SQLITE3 sqlite3)
vesk_library(vesk_os_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
  DEPS vesk_os
  PRIVATE_DEPS PkgConfig::SQLITE3)
