vesk_test(options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/OptionsTest.cpp
  DEPS vesk_options vesk_vcl_streams)
