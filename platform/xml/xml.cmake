# The XML document reader, over expat.
if(NOT TARGET PkgConfig::EXPAT)
  pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
endif()
vesk_library(vesk_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Xml.cpp
  DEPS vesk_vcl_base vesk_vcl_classes vesk_vcl_streams
  PRIVATE_DEPS PkgConfig::EXPAT)
