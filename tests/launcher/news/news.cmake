vesk_test(browser_hook_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserHookTest.cpp
  DEPS vesk_browserhook vesk_ui)

vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_test(news_panel_test XVFB SERIAL TIMEOUT 180
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NewsPanelTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/launcher/shaper/XProbe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_mainform vesk_testservers PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)
