# The skinned controls of the main window: the window shaper and the image buttons.
vesk_library(vesk_skin_controls
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FormShaper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PngButton.cpp
  DEPS vesk_png vesk_vcl_forms vesk_vcl_classes vesk_ui)

# vesk_embed_skin(target)
# Builds the skin images of resources/ into target under the names the main window loads them
# by: BACKGROUND, START, CHECK, CANCEL, MINIMIZE and CLOSE.
function(vesk_embed_skin target)
  set(dir ${PROJECT_SOURCE_DIR}/resources)
  vesk_embed_resources(${target}
    BACKGROUND ${dir}/background.png
    START ${dir}/start.png
    CHECK ${dir}/check.png
    CANCEL ${dir}/cancel.png
    MINIMIZE ${dir}/minimize.png
    CLOSE ${dir}/close.png)
endfunction()
