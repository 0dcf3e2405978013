# The class library's windows (application, forms, controls, graphics, timer, tray icon,
# application events) over the window system, and its resources embedded by name. It does not
# pick the window system's backend: the program links one (vesk_ui_gtk) and starts it.

vesk_library(vesk_vcl_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp DEPS vesk_vcl_base)

vesk_pkg(VESK_PANGO pangocairo)
vesk_pkg(VESK_FONTCONFIG fontconfig pangoft2)
vesk_pkg(VESK_CAIRO cairo)

vesk_library(vesk_vcl_forms
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppIcon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtActns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtCtrls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Graphics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StdCtrls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp
  DEPS vesk_ui vesk_vcl_resources vesk_vcl_classes
  PRIVATE_DEPS PkgConfig::VESK_PANGO PkgConfig::VESK_FONTCONFIG PkgConfig::VESK_CAIRO)
