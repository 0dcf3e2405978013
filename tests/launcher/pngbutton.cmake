# The image buttons: cutting, painting, and real pointer input on a private X server.
vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_test(pngbutton_test XVFB
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pngbutton/PngButtonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shaper/XProbe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_skin_controls vesk_png_fixture vesk_ui_gtk PkgConfig::VESK_CAIRO PkgConfig::VESK_X11TEST)
vesk_embed_skin(pngbutton_test)
