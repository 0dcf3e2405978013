# The checksum and decompress workers on their common base.
vesk_library(vesk_worker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Worker.cpp
  DEPS vesk_waitingthread vesk_vcl_streams vesk_vcl_threads
  PRIVATE_DEPS vesk_crc32)

vesk_pkg(LZMA liblzma)
vesk_library(vesk_decompress
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecompressThread.cpp
  DEPS vesk_worker
  PRIVATE_DEPS PkgConfig::LZMA)
