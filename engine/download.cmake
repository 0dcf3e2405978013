# The download worker over the HTTP client.
vesk_library(vesk_download
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DownloadThread.cpp
  DEPS vesk_worker vesk_http
  PRIVATE_DEPS vesk_crc32 vesk_os vesk_vcl_classes)
