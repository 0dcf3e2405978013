vesk_test(vcl_graphics_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GraphicsTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_vcl_forms)
vesk_embed_resources(vcl_graphics_test
  HELLO ${CMAKE_CURRENT_LIST_DIR}/hello.txt
  Empty ${CMAKE_CURRENT_LIST_DIR}/empty.bin)

if(NOT TARGET PkgConfig::VESK_X11TEST)
  pkg_check_modules(VESK_X11TEST REQUIRED IMPORTED_TARGET x11 xext xtst)
endif()
if(NOT TARGET PkgConfig::VESK_GTK)
  pkg_check_modules(VESK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
vesk_test(vcl_forms_test XVFB SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormsTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_vcl_forms PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)
