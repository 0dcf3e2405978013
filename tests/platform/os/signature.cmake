# Code signatures, the signing library and the vesk-sign program.
vesk_test(os_codesignature_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CodeSignatureTest.cpp
  DEPS vesk_os vesk_signing)
target_compile_definitions(os_codesignature_test PRIVATE VESK_SIGN_PATH="$<TARGET_FILE:vesk-sign>")
add_dependencies(os_codesignature_test vesk-sign)
