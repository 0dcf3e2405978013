find_package(ZLIB REQUIRED)
vesk_pkg(LIBPNG libpng)
add_library(vesk_png_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/PngFixture.cpp)
target_include_directories(vesk_png_fixture PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vesk_png_fixture PUBLIC PkgConfig::LIBPNG)

vesk_test(png_image_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PngImageTest.cpp
  DEPS vesk_png vesk_png_fixture ZLIB::ZLIB)

vesk_test(png_skin_images_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SkinImagesTest.cpp
  DEPS vesk_png)

vesk_test(png_draw_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PngDrawTest.cpp
  DEPS vesk_png vesk_png_fixture)
