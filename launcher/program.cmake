# The updater program, veskupdater, and its start-up as a library that test programs can run
# around a window of their own.
vesk_library(vesk_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
  DEPS vesk_options vesk_processutils vesk_vcl_forms vesk_vcl_streams vesk_vcl_classes vesk_ui)

add_executable(veskupdater ${CMAKE_CURRENT_LIST_DIR}/VeskUpdater.cpp)
target_include_directories(veskupdater PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(veskupdater PRIVATE vesk_startup)
if(TARGET vesk_mainform)
  target_link_libraries(veskupdater PRIVATE vesk_mainform)
endif()
vesk_embed_resources(veskupdater OPTIONS ${PROJECT_SOURCE_DIR}/resources/OPTIONS.xml)
# skin.cmake comes after this file, so its helper is called once every module is read.
cmake_language(DEFER CALL vesk_embed_skin veskupdater)
# Signed after each link when the build is given a signing key.
if(COMMAND vesk_sign_executable)
  vesk_sign_executable(veskupdater)
endif()
