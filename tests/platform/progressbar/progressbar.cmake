vesk_test(progressbar_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressBarTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/ToolkitLeaks.cpp
  DEPS vesk_progressbar PkgConfig::VESK_CAIRO)
