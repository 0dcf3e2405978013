# The main window, TFormMain, with its update run and news panel. Every program that links it
# gets what the window is built from: its layout, the skin images and the application's icon.
vesk_library(vesk_mainform
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainNews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateRun.cpp
  DEPS vesk_startup vesk_browser vesk_browserhook vesk_skin_controls vesk_progressbar vesk_png vesk_vcl_forms vesk_vcl_threads
       vesk_options vesk_processutils vesk_registryutils vesk_os
       # what the update run drives
       vesk_patchlist vesk_hashmap vesk_waitingthread vesk_worker vesk_download vesk_decompress
       vesk_crc32)

# The resources go in as object files of their own: a static library's registration would be
# dropped by the linker, since nothing calls into it.
add_library(vesk_mainform_resources OBJECT)
target_link_libraries(vesk_mainform_resources PRIVATE vesk_vcl_base)
# skin.cmake comes after this file.
cmake_language(DEFER CALL vesk_embed_skin vesk_mainform_resources)
vesk_embed_resources(vesk_mainform_resources
  TFORMMAIN ${PROJECT_SOURCE_DIR}/resources/TFORMMAIN.txt
  MAINICON ${PROJECT_SOURCE_DIR}/resources/icon.png)
target_sources(vesk_mainform INTERFACE $<TARGET_OBJECTS:vesk_mainform_resources>)
