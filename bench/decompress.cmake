vesk_bench(decompress_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecompressBench.cpp DEPS vesk_decompress)
