# The per-user registry store, on SQLite.
if(NOT TARGET PkgConfig::SQLITE3)
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
endif()
vesk_library(vesk_os_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
  DEPS vesk_os
  PRIVATE_DEPS PkgConfig::SQLITE3)
