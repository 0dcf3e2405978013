vesk_bench(registry_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryBench.cpp
  DEPS vesk_registryutils)
