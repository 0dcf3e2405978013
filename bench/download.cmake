# The download worker against curl -o; it needs the tests' nginx fixture.
if(TARGET vesk_testservers)
  vesk_bench(download_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/DownloadBench.cpp
    DEPS vesk_download vesk_testservers vesk_crc32)
endif()
