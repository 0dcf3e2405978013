vesk_library(vesk_hashmap
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/comparable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hashtable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StringHash.cpp
  DEPS vesk_vcl_base)
