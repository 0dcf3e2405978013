# The update run of the real main window on a private X server, against a private nginx that
# serves a patch set each test publishes; os_holder plays the running game and holds files.
vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_library(vesk_updaterun_testkit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunKit.cpp
  DEPS vesk_mainform vesk_publish vesk_testservers vesk_crc32 vesk_registryutils vesk_ui
       PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST GTest::gtest)
target_compile_definitions(vesk_updaterun_testkit PUBLIC
  VESK_BINARY_DIR="${PROJECT_BINARY_DIR}" OS_HOLDER_PATH="$<TARGET_FILE:os_holder>")

vesk_test(updaterun_test XVFB TIMEOUT 180 THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateRunTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_updaterun_testkit)
add_dependencies(updaterun_test os_holder)

# The updater replacing itself, across real veskupdater processes.
vesk_test(updaterun_selfupdate_test XVFB TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SelfUpdateRunTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_updaterun_testkit vesk_signing)
add_dependencies(updaterun_selfupdate_test veskupdater)
