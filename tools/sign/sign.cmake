# The signing library (for tests that need signed programs) and the operators' tool vesk-sign.
# vesk_sign_executable(), which signs a program at build time, is in platform/os/signing.cmake.
vesk_library(vesk_signing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Signing.cpp
  DEPS vesk_os
  PRIVATE_DEPS PkgConfig::SODIUM)
add_executable(vesk-sign ${CMAKE_CURRENT_LIST_DIR}/VeskSign.cpp)
target_link_libraries(vesk-sign PRIVATE vesk_signing)
