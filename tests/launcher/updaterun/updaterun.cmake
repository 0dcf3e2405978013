# The update run of the real main window on a private X server, against a private nginx that
# serves a patch set each test publishes; os_holder plays the running game and holds files.
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_library(vesk_updaterun_testkit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunKit.cpp
  DEPS vesk_mainform vesk_publish vesk_testservers vesk_crc32 vesk_registryutils vesk_ui
       PkgConfig::VESK_GTK GTest::gtest)
target_compile_definitions(vesk_updaterun_testkit PUBLIC
  VESK_BINARY_DIR="${PROJECT_BINARY_DIR}" OS_HOLDER_PATH="$<TARGET_FILE:os_holder>")

# Workers report progress to the window from their own threads: the run joins the
# ThreadSanitizer run where the build has one.
set(updaterun_threaded)
if(TARGET vesk_threaded_tests)
  set(updaterun_threaded THREADED)
endif()
vesk_test(updaterun_test XVFB TIMEOUT 180 ${updaterun_threaded}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateRunTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_updaterun_testkit)
add_dependencies(updaterun_test os_holder)

# The updater replacing itself, across real veskupdater processes.
vesk_test(updaterun_selfupdate_test XVFB TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SelfUpdateRunTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_updaterun_testkit vesk_signing)
add_dependencies(updaterun_selfupdate_test veskupdater)
