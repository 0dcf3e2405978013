# The class library's text, date-time, mask, list and persistent-object routines.
vesk_library(vesk_vcl_classes
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DateUtils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Masks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Lists.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Persistent.cpp
  DEPS vesk_vcl_base)
