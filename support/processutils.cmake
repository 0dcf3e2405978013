vesk_library(vesk_processutils
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessUtils.cpp
  DEPS vesk_os vesk_vcl_base)
