# The demo's own programs: the demo game that the updater installs and starts, and vesk-probe,
# which looks at a running updater, its game files and its registry store from outside (the
# demo, the kill -9 soak and the benchmarks use it).
vesk_pkg(VESK_DEMO_GTK gtk+-3.0)
add_executable(vesk-demo-game ${CMAKE_CURRENT_LIST_DIR}/DemoGame.cpp)
target_link_libraries(vesk-demo-game PRIVATE PkgConfig::VESK_DEMO_GTK)

vesk_pkg(VESK_PROBE_X11 x11 xtst)
vesk_pkg(VESK_PROBE_SQLITE sqlite3)
vesk_library(vesk_probe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Probe.cpp
  DEPS vesk_patchlist vesk_registryutils vesk_vcl_streams vesk_crc32
  PRIVATE_DEPS PkgConfig::VESK_PROBE_X11 PkgConfig::VESK_PROBE_SQLITE)
add_executable(vesk-probe ${CMAKE_CURRENT_LIST_DIR}/VeskProbe.cpp)
target_link_libraries(vesk-probe PRIVATE vesk_probe)

if(BUILD_TESTING)
  # The demo kit's watch over the updater's processes, through a self-update's hand-overs.
  add_test(NAME demo_kit_test COMMAND ${CMAKE_CURRENT_LIST_DIR}/kit-test.sh)
  set_tests_properties(demo_kit_test PROPERTIES TIMEOUT 300)
endif()
