vesk_test(publish_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PublishTest.cpp
  DEPS vesk_publish vesk_patchlist vesk_options vesk_decompress vesk_vcl_streams vesk_crc32)
