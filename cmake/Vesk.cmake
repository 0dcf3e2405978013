# Helpers shared by the *.cmake module files.

# vesk_library(NAME SOURCES a.cpp b.cpp DEPS other_target PkgConfig::X)
# A static library whose headers are included as "platform/os/File.h" and the like.
function(vesk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Every test runs with a runtime folder in the build tree (broadcast sockets, named mutexes), so
# that a run leaves nothing in /tmp and never meets an updater that the user runs.
set(VESK_TEST_RUNTIME_DIR ${PROJECT_BINARY_DIR}/test-runtime CACHE INTERNAL "")
file(MAKE_DIRECTORY ${VESK_TEST_RUNTIME_DIR})
# The tests that run threads against each other; the ThreadSanitizer build of scripts/test
# builds this target and runs the tests labelled "threaded".
if(NOT TARGET vesk_threaded_tests)
  add_custom_target(vesk_threaded_tests)
endif()

# vesk_test(NAME SOURCES t.cpp DEPS lib [XVFB [DBUS]] [SERIAL] [THREADED])
# A GoogleTest executable whose cases ctest runs one by one. XVFB runs each case on a private
# X server of its own; SERIAL keeps its cases from running beside other tests (real pointer input);
# THREADED puts it in the ThreadSanitizer run (label "threaded"); DBUS gives each case a private
# session bus too (dbus-run-session).
function(vesk_test name)
  cmake_parse_arguments(ARG "XVFB;DBUS;SERIAL;THREADED" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VESK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "XDG_RUNTIME_DIR=${VESK_TEST_RUNTIME_DIR}")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_THREADED)
    list(APPEND props LABELS threaded)
    add_dependencies(vesk_threaded_tests ${name})
  endif()
  if(ARG_XVFB AND ARG_DBUS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/tests/tools/with-xvfb;dbus-run-session;--")
  elseif(ARG_XVFB)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/tools/with-xvfb)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# vesk_bench(NAME SOURCES b.cpp DEPS lib)
function(vesk_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

set(VESK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake CACHE INTERNAL "")

# vesk_embed_resources(target NAME file [NAME file ...])
# Embeds the files into target under the names, for vcl::FindResource. Call it on the
# executable (or test) that needs them: the table registers itself as the program starts.
function(vesk_embed_resources target)
  set(names "")
  set(files "")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "vesk_embed_resources(${target}): give NAME file pairs")
  endif()
  while(args)
    list(POP_FRONT args name file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND names "${name}")
    list(APPEND files "${file}")
  endwhile()
  string(MD5 key "${target};${names};${files}")
  set(out ${CMAKE_BINARY_DIR}/resources/${target}_${key}.cpp)
  # Lists travel to the script joined by "|", which no name or path here holds.
  string(REPLACE ";" "|" names_arg "${names}")
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DNAMES=${names_arg}" "-DFILES=${files_arg}" -DOUT=${out}
            -P ${VESK_EMBED_SCRIPT}
    DEPENDS ${files} ${VESK_EMBED_SCRIPT}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE vesk_vcl_resources)
endfunction()

# vesk_pkg(NAME module [module ...])
# The pkg-config modules as the imported target PkgConfig::NAME, looked up once however many
# module files ask for it.
macro(vesk_pkg name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
  endif()
endmacro()
