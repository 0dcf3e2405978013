# The options document with the installation state, and the patch list with its cache.
vesk_library(vesk_options
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Options.cpp
  DEPS vesk_vcl_classes vesk_xml vesk_registryutils)
vesk_library(vesk_patchlist
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileItem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchItem.cpp
  DEPS vesk_vcl_classes vesk_xml vesk_registryutils vesk_hashmap)
