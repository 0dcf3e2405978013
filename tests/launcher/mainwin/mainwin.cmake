# The main window on private X servers, with real pointer input and the real updater program
# as a second instance.
vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_pkg(VESK_FONTCONFIG fontconfig pangoft2)
vesk_test(mainwin_test XVFB TIMEOUT 180
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainProgressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainStartTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/launcher/shaper/XProbe.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_mainform PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST PkgConfig::VESK_FONTCONFIG)
add_dependencies(mainwin_test veskupdater)
