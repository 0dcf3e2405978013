# The window shaper on real windows of a private X server.
vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_test(shaper_test XVFB
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shaper/FormShaperTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shaper/XProbe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_skin_controls vesk_ui_gtk PkgConfig::VESK_CAIRO PkgConfig::VESK_X11TEST)
vesk_embed_skin(shaper_test)
