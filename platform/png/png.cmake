# TPngImage over libpng, and the image-button base TPNGButton.
vesk_pkg(LIBPNG libpng)
vesk_pkg(VESK_CAIRO cairo)
vesk_library(vesk_png
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PngImage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PngGraphics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PngButtonBase.cpp
  DEPS vesk_vcl_base vesk_vcl_streams vesk_vcl_resources vesk_vcl_forms
  PRIVATE_DEPS PkgConfig::LIBPNG PkgConfig::VESK_CAIRO)
