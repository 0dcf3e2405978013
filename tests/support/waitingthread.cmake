vesk_test(waitingthread_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaitingThreadTest.cpp
  DEPS vesk_waitingthread THREADED)
