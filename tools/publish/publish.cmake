# The publishing library (for tests, benchmarks and the demo that need a published game) and the
# operators' tool vesk-publish.
vesk_pkg(LZMA liblzma)
vesk_library(vesk_publish
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Publish.cpp
  DEPS Threads::Threads
  PRIVATE_DEPS vesk_crc32 PkgConfig::LZMA)
add_executable(vesk-publish ${CMAKE_CURRENT_LIST_DIR}/VeskPublish.cpp)
target_link_libraries(vesk-publish PRIVATE vesk_publish)
