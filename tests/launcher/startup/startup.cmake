# Start-up and the veskupdater program: the routines in the test process, and the real program
# (and a probe program with the same start-up around a window of the test's) in real processes
# on private X servers.
vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)

# The kit goes into each test program itself: it also stands in for the main window.
set(STARTUP_KIT ${CMAKE_CURRENT_LIST_DIR}/StartupKit.cpp)
set(STARTUP_KIT_DEPS vesk_startup vesk_processutils vesk_ui PkgConfig::VESK_X11TEST)

add_executable(startup_probe ${CMAKE_CURRENT_LIST_DIR}/StartupProbe.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp)
target_include_directories(startup_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(startup_probe PRIVATE vesk_startup PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)
vesk_embed_resources(startup_probe OPTIONS ${CMAKE_CURRENT_LIST_DIR}/builtin-options.xml)

vesk_test(startup_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupUnitTest.cpp ${STARTUP_KIT}
  DEPS ${STARTUP_KIT_DEPS})
vesk_test(startup_process_test XVFB TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupProcessTest.cpp ${STARTUP_KIT}
  DEPS ${STARTUP_KIT_DEPS} vesk_registryutils)
vesk_test(startup_selfupdate_test XVFB TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SelfUpdateTest.cpp ${STARTUP_KIT}
  DEPS ${STARTUP_KIT_DEPS})
foreach(t startup_unit_test startup_process_test startup_selfupdate_test)
  add_dependencies(${t} veskupdater startup_probe os_holder)
  target_compile_definitions(${t} PRIVATE OS_HOLDER_PATH="$<TARGET_FILE:os_holder>")
endforeach()
