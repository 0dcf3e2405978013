vesk_pkg(SQLITE3 sqlite3)
# The second process of the registry tests (it holds locks with SQLite itself).
add_executable(registry_helper ${CMAKE_CURRENT_LIST_DIR}/RegistryHelper.cpp)
target_link_libraries(registry_helper PRIVATE vesk_os_registry PkgConfig::SQLITE3)

vesk_test(registry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryTest.cpp
  DEPS vesk_os_registry TIMEOUT 180)
target_compile_definitions(registry_test PRIVATE REGISTRY_HELPER="$<TARGET_FILE:registry_helper>")
add_dependencies(registry_test registry_helper)
