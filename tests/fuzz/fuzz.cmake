# libFuzzer targets for the readers of outside input, built only with -DVESK_FUZZ=ON in a
# folder of their own configured for clang (libFuzzer is clang's):
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DVESK_FUZZ=ON -DVESK_SANITIZE=ON -DVESK_BENCH=OFF
#   cmake --build build-fuzz --target vesk_fuzzers
#   tests/fuzz/run-fuzzers build-fuzz 60      # each target for 60 s from its seeds
option(VESK_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(NOT VESK_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VESK_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
endif()

# Every library the targets link is instrumented for coverage. The flags variable is read when
# the build files are written, so this reaches the targets made before this file as well.
string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link")
string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")

set(VESK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_custom_target(vesk_fuzzers)

# vesk_fuzzer(name source deps...): the target fuzz_<name>, its seeds in seeds/<name>/.
function(vesk_fuzzer name source)
  add_executable(fuzz_${name} ${VESK_FUZZ_DIR}/${source})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(vesk_fuzzers fuzz_${name})
endfunction()

vesk_fuzzer(xml XmlFuzz.cpp vesk_xml)
vesk_fuzzer(options OptionsFuzz.cpp vesk_options)
vesk_fuzzer(patchlist PatchListFuzz.cpp vesk_patchlist vesk_vcl_streams)
vesk_fuzzer(patchcache PatchCacheFuzz.cpp vesk_patchlist)
vesk_fuzzer(dates DatesFuzz.cpp vesk_options vesk_http)
vesk_fuzzer(lzma LzmaFuzz.cpp vesk_decompress vesk_vcl_streams PkgConfig::LZMA)
vesk_fuzzer(masks MasksFuzz.cpp vesk_vcl_classes)
vesk_fuzzer(signature SignatureFuzz.cpp vesk_os vesk_signing PkgConfig::SODIUM)
