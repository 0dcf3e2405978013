# The image buttons: cutting, painting, and real pointer input on a private X server.
if(NOT TARGET PkgConfig::VESK_X11TEST)
  pkg_check_modules(VESK_X11TEST REQUIRED IMPORTED_TARGET x11 xext xtst)
endif()
vesk_test(pngbutton_test XVFB
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pngbutton/PngButtonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shaper/XProbe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_skin_controls vesk_png_fixture PkgConfig::VESK_X11TEST)
vesk_embed_skin(pngbutton_test)
