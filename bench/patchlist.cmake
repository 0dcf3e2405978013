if(NOT TARGET PkgConfig::EXPAT)
  pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
endif()
vesk_bench(patchlist_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/PatchListBench.cpp
  DEPS vesk_patchlist vesk_vcl_streams PkgConfig::EXPAT)
