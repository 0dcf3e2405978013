# The program that draws the skin images in resources/. It is run by hand when the look changes
# (vesk_draw_skin resources), so it is not part of the default build.
if(NOT TARGET PkgConfig::SKIN_CAIRO)
  pkg_check_modules(SKIN_CAIRO IMPORTED_TARGET cairo pangocairo libpng)
endif()
if(TARGET PkgConfig::SKIN_CAIRO)
  add_executable(vesk_draw_skin EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/DrawSkin.cpp)
  target_link_libraries(vesk_draw_skin PRIVATE PkgConfig::SKIN_CAIRO m)
endif()
