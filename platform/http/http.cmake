# THTTPSend and the HTTP date decoder over libcurl; libcurl stays inside their .cpp files.
vesk_pkg(CURL libcurl)
vesk_library(vesk_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HTTPSend.cpp ${CMAKE_CURRENT_LIST_DIR}/HttpDate.cpp
  DEPS vesk_vcl_streams
  PRIVATE_DEPS PkgConfig::CURL)
