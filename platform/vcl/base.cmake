# The class library's base: the root object and exception classes (SysUtils.h, header only) and
# the ASCII text helpers that every layer above uses.
vesk_library(vesk_vcl_base SOURCES ${CMAKE_CURRENT_LIST_DIR}/Text.cpp)
