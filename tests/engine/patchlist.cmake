vesk_test(patchlist_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PatchListTest.cpp
  DEPS vesk_patchlist vesk_vcl_streams)
