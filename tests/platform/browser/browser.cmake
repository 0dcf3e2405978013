vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_test(browser_test XVFB SERIAL TIMEOUT 180
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmbeddedWBTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_browser vesk_vcl_forms vesk_testservers PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)
