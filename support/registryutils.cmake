vesk_library(vesk_registryutils
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryUtils.cpp
  DEPS vesk_os_registry)
