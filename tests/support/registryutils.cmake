# Uses the registry tests' helper process (tests/platform/os/registry.cmake).
vesk_test(registryutils_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryUtilsTest.cpp
  DEPS vesk_registryutils TIMEOUT 180)
target_compile_definitions(registryutils_test PRIVATE
  REGISTRY_HELPER="$<TARGET_FILE:registry_helper>")
add_dependencies(registryutils_test registry_helper)
