# The XML document reader, over expat.
vesk_pkg(EXPAT expat)
vesk_library(vesk_xml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Xml.cpp
  DEPS vesk_vcl_base vesk_vcl_classes vesk_vcl_streams
  PRIVATE_DEPS PkgConfig::EXPAT)
