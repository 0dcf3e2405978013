# THTTPSend and the HTTP date decoder over libcurl; libcurl stays inside their .cpp files.
if(NOT TARGET PkgConfig::CURL)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
endif()
vesk_library(vesk_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HTTPSend.cpp ${CMAKE_CURRENT_LIST_DIR}/HttpDate.cpp
  DEPS vesk_vcl_streams
  PRIVATE_DEPS PkgConfig::CURL)
