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

# The WebKit view, a module that the browser loads with its first page, so that a program that
# shows none never maps WebKit. The browser carries it inside itself, without its debug
# information, as the resource BROWSERVIEW, and loads it from memory: the program stays one
# file that a replacement swaps whole, with the module it was built with.
add_library(vesk_browser_view MODULE ${CMAKE_CURRENT_LIST_DIR}/WebKitView.cpp)
target_include_directories(vesk_browser_view PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vesk_browser_view PRIVATE PkgConfig::VESK_WEBKIT PkgConfig::VESK_GTK)
target_compile_definitions(vesk_browser_view PRIVATE
  VESK_WEBEXT_BUILD_DIR="${CMAKE_BINARY_DIR}/webext")
set_target_properties(vesk_browser_view PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/browser
  CXX_VISIBILITY_PRESET hidden)
set(VESK_BROWSER_VIEW_IMAGE ${CMAKE_BINARY_DIR}/browser/view-module.so)
add_custom_command(OUTPUT ${VESK_BROWSER_VIEW_IMAGE}
  COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:vesk_browser_view> ${VESK_BROWSER_VIEW_IMAGE}
  DEPENDS vesk_browser_view
  COMMENT "Stripping the web view module for embedding"
  VERBATIM)
# An object library, so that the linker keeps the resource, which nothing calls into.
add_library(vesk_browser_resources OBJECT)
target_link_libraries(vesk_browser_resources PRIVATE vesk_vcl_base)
vesk_embed_resources(vesk_browser_resources BROWSERVIEW ${VESK_BROWSER_VIEW_IMAGE})

vesk_library(vesk_browser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EmbeddedWB.cpp
  DEPS vesk_vcl_forms vesk_ui vesk_ui_gtk
  PRIVATE_DEPS ${CMAKE_DL_LIBS})
target_sources(vesk_browser INTERFACE $<TARGET_OBJECTS:vesk_browser_resources>)
# Whatever links the browser gets the extension built beside it.
add_dependencies(vesk_browser vesk_browser_webext)
# LeakSanitizer (GCC 12) misreads the thread-local storage of libraries that dlopen brings in,
# and stops the program as it ends. Under the sanitizers WebKit is linked into the program, so
# that its libraries load at the start; the module then finds them loaded.
if(VESK_SANITIZE)
  target_link_libraries(vesk_browser PRIVATE PkgConfig::VESK_WEBKIT)
endif()
