vesk_test(browser_hook_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserHookTest.cpp
  DEPS vesk_browserhook vesk_ui)
