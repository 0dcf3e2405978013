# The os layer's tests, and the helper program that plays "another process" in them.
add_executable(os_holder ${PROJECT_SOURCE_DIR}/tests/tools/os_holder.cpp)
target_link_libraries(os_holder PRIVATE vesk_os)

foreach(name file time process mutex)
  string(SUBSTRING ${name} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${name} 1 -1 rest)
  vesk_test(os_${name}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${first}${rest}Test.cpp DEPS vesk_os)
  target_compile_definitions(os_${name}_test PRIVATE OS_HOLDER_PATH="$<TARGET_FILE:os_holder>")
  add_dependencies(os_${name}_test os_holder)
endforeach()
