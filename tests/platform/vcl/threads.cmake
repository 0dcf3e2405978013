vesk_test(vcl_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThreadsTest.cpp DEPS vesk_vcl_threads THREADED)
