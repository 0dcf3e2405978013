# The updater program, veskupdater, and its start-up as a library that test programs can run
# around a window of their own.
vesk_library(vesk_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
  DEPS vesk_options vesk_processutils vesk_vcl_forms vesk_vcl_streams vesk_vcl_classes vesk_ui
    vesk_ui_gtk)

# The main window brings its layout and skin images with it.
add_executable(veskupdater ${CMAKE_CURRENT_LIST_DIR}/VeskUpdater.cpp)
target_include_directories(veskupdater PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(veskupdater PRIVATE vesk_startup vesk_mainform vesk_browserhook)
# Under the leak checker the program is run by tests: the toolkit's by-design leaks are hidden
# as in every test program that starts it.
if(VESK_SANITIZE)
  target_sources(veskupdater PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp)
endif()
vesk_embed_resources(veskupdater OPTIONS ${PROJECT_SOURCE_DIR}/resources/OPTIONS.xml)
# Signed after each link when the build is given a signing key. The modules are read in the
# order of their paths, platform/ after launcher/, hence the deferred call.
cmake_language(DEFER CALL vesk_sign_executable veskupdater)
