vesk_pkg(EXPAT expat)
vesk_bench(patchlist_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/PatchListBench.cpp
  DEPS vesk_patchlist vesk_vcl_streams PkgConfig::EXPAT)
