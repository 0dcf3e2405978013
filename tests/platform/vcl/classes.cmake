vesk_test(vcl_classes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClassesTest.cpp DEPS vesk_vcl_classes)
