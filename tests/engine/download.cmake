# The download worker against the scripted server and nginx; os_holder holds a ".part" file.
find_package(ZLIB REQUIRED)
vesk_test(download_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DownloadThreadTest.cpp
  DEPS vesk_download vesk_testservers ZLIB::ZLIB THREADED)
target_compile_definitions(download_test PRIVATE OS_HOLDER_PATH="$<TARGET_FILE:os_holder>")
add_dependencies(download_test os_holder)
