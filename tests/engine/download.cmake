# The download worker against the scripted server and nginx.
add_executable(download_holder ${CMAKE_CURRENT_LIST_DIR}/download_holder.cpp)
target_link_libraries(download_holder PRIVATE vesk_os)
find_package(ZLIB REQUIRED)
vesk_test(download_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DownloadThreadTest.cpp
  DEPS vesk_download vesk_testservers ZLIB::ZLIB)
add_dependencies(download_test download_holder)
