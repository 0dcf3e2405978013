add_executable(processutils_instance ${PROJECT_SOURCE_DIR}/tests/tools/processutils_instance.cpp)
target_link_libraries(processutils_instance PRIVATE vesk_processutils)

vesk_test(processutils_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessUtilsTest.cpp
  DEPS vesk_processutils)
target_compile_definitions(processutils_test PRIVATE
  OS_HOLDER_PATH="$<TARGET_FILE:os_holder>"
  PROCESSUTILS_INSTANCE_PATH="$<TARGET_FILE:processutils_instance>")
add_dependencies(processutils_test os_holder processutils_instance)
