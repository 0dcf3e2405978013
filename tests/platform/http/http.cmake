vesk_test(http_send_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/HTTPSendTest.cpp
  DEPS vesk_http vesk_testservers)
vesk_test(http_date_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpDateTest.cpp DEPS vesk_http)
