vesk_test(xml_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlTest.cpp DEPS vesk_xml vesk_vcl_streams)
