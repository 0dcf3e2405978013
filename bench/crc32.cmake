find_package(ZLIB REQUIRED)
vesk_bench(crc32_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/Crc32Bench.cpp DEPS vesk_crc32 ZLIB::ZLIB)
