# Whole runs of the veskupdater program against find, a curl/xz shell loop, and its peak
# memory; it needs the tests' nginx fixture and the demo's window probe.
if(TARGET vesk_testservers AND TARGET veskupdater)
  vesk_bench(run_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunBench.cpp
    DEPS vesk_publish vesk_probe vesk_testservers vesk_crc32 vesk_options vesk_patchlist vesk_hashmap vesk_os)
  add_dependencies(run_bench veskupdater vesk-probe)
endif()
