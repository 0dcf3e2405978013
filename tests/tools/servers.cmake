# Servers that tests start for themselves on 127.0.0.1: the scripted in-process HTTP server and
# a private nginx.
vesk_library(vesk_testservers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpTestServer.cpp ${CMAKE_CURRENT_LIST_DIR}/Nginx.cpp
  DEPS Threads::Threads)
