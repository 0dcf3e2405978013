vesk_bench(checksum_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChecksumBench.cpp DEPS vesk_worker)
