vesk_test(ui_queue_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QueueTest.cpp DEPS vesk_ui PkgConfig::VESK_GLIB)

if(NOT TARGET PkgConfig::VESK_X11TEST)
  pkg_check_modules(VESK_X11TEST REQUIRED IMPORTED_TARGET x11 xext xtst)
endif()
if(NOT TARGET PkgConfig::VESK_GTK)
  pkg_check_modules(VESK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
vesk_test(ui_windows_test XVFB SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolkitLeaks.cpp
  DEPS vesk_ui vesk_ui_gtk PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)

add_executable(ui_broadcast_peer ${CMAKE_CURRENT_LIST_DIR}/BroadcastPeer.cpp)
target_link_libraries(ui_broadcast_peer PRIVATE vesk_ui)
vesk_test(ui_broadcast_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroadcastTest.cpp DEPS vesk_ui)
add_dependencies(ui_broadcast_test ui_broadcast_peer)
