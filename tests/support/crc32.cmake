find_package(ZLIB REQUIRED)
vesk_test(crc32_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Crc32Test.cpp DEPS vesk_crc32 ZLIB::ZLIB)
