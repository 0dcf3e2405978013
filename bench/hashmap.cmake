vesk_bench(hashmap_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hashmap.cpp DEPS vesk_hashmap)
