vesk_test(vcl_streams_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamsTest.cpp DEPS vesk_vcl_streams)
