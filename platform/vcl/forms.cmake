# The class library's windows (application, forms, controls, graphics, timer, tray icon,
# application events) over the window system, and its resources embedded by name.

vesk_library(vesk_vcl_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp)

set(VESK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/cmake/EmbedResources.cmake CACHE INTERNAL "")

# vesk_embed_resources(target NAME file [NAME file ...])
# Embeds the files into target under the names, for vcl::FindResource. Call it on the
# executable (or test) that needs them: the table registers itself as the program starts.
function(vesk_embed_resources target)
  set(names "")
  set(files "")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "vesk_embed_resources(${target}): give NAME file pairs")
  endif()
  while(args)
    list(POP_FRONT args name file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND names "${name}")
    list(APPEND files "${file}")
  endwhile()
  string(MD5 key "${target};${names};${files}")
  set(out ${CMAKE_BINARY_DIR}/resources/${target}_${key}.cpp)
  # Lists travel to the script joined by "|", which no name or path here holds.
  string(REPLACE ";" "|" names_arg "${names}")
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DNAMES=${names_arg}" "-DFILES=${files_arg}" -DOUT=${out}
            -P ${VESK_EMBED_SCRIPT}
    DEPENDS ${files} ${VESK_EMBED_SCRIPT}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE vesk_vcl_resources)
endfunction()

if(NOT TARGET PkgConfig::VESK_PANGO)
  pkg_check_modules(VESK_PANGO REQUIRED IMPORTED_TARGET pangocairo)
endif()

vesk_library(vesk_vcl_forms
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtActns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtCtrls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Graphics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StdCtrls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp
  DEPS vesk_ui vesk_ui_gtk vesk_vcl_resources
  PRIVATE_DEPS PkgConfig::VESK_PANGO)
