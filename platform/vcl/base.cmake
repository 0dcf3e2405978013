add_library(vesk_vcl_base INTERFACE)
target_include_directories(vesk_vcl_base INTERFACE ${PROJECT_SOURCE_DIR})
