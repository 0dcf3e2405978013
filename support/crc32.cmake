vesk_library(vesk_crc32 SOURCES ${CMAKE_CURRENT_LIST_DIR}/Crc32.cpp)
# The hot loop of every file check and download; the extra unrolling of -O3 pays here.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Crc32.cpp PROPERTIES COMPILE_OPTIONS -O3)
