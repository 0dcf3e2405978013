vesk_test(vcl_layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormLayoutTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_vcl_forms)
vesk_embed_resources(vcl_layout_test TLAYOUTPROBE ${CMAKE_CURRENT_LIST_DIR}/TLAYOUTPROBE.txt)
