vesk_pkg(VESK_CAIRO cairo)
vesk_test(vcl_graphics_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GraphicsTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_vcl_forms PkgConfig::VESK_CAIRO)
vesk_embed_resources(vcl_graphics_test
  HELLO ${CMAKE_CURRENT_LIST_DIR}/hello.txt
  Empty ${CMAKE_CURRENT_LIST_DIR}/empty.bin)

vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_test(vcl_forms_test XVFB SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormsTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_vcl_forms vesk_ui_gtk PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)

# The class library over a recording backend: no display needed.
vesk_test(vcl_headless_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/HeadlessTest.cpp DEPS vesk_vcl_forms)
