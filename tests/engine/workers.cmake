find_package(ZLIB REQUIRED)
vesk_test(worker_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkerTest.cpp
  DEPS vesk_worker vesk_crc32 ZLIB::ZLIB TIMEOUT 300 THREADED)
# The child that holds a file open for writing.
target_compile_definitions(worker_test PRIVATE OS_HOLDER_PATH="$<TARGET_FILE:os_holder>")
add_dependencies(worker_test os_holder)

vesk_test(decompress_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecompressTest.cpp
  DEPS vesk_decompress PkgConfig::LZMA THREADED)
