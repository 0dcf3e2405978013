# The embedded web browser over WebKitGTK, and the extension that WebKit loads into its web
# process from the folder "webext" beside the program (else from the build's own).
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_pkg(VESK_WEBKIT webkit2gtk-4.1)
vesk_pkg(VESK_WEBKIT_EXTENSION webkit2gtk-web-extension-4.1)

add_library(vesk_browser_webext MODULE ${CMAKE_CURRENT_LIST_DIR}/webext/PageExtension.cpp)
target_link_libraries(vesk_browser_webext PRIVATE PkgConfig::VESK_WEBKIT_EXTENSION)
set_target_properties(vesk_browser_webext PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/webext)
# WebKit's web process is not built with sanitizers, and an instrumented library cannot load
# into it: the extension leaves them out whatever the build uses.
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options vesk_browser_webext ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_target_properties(vesk_browser_webext PROPERTIES ${property} "${options}")
  endif()
endforeach()

vesk_library(vesk_browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmbeddedWB.cpp
  DEPS vesk_vcl_forms vesk_ui vesk_ui_gtk
  PRIVATE_DEPS PkgConfig::VESK_WEBKIT PkgConfig::VESK_GTK)
target_compile_definitions(vesk_browser PRIVATE VESK_WEBEXT_BUILD_DIR="${CMAKE_BINARY_DIR}/webext")
# Whatever links the browser gets the extension built beside it.
add_dependencies(vesk_browser vesk_browser_webext)
