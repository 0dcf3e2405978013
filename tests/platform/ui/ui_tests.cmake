vesk_test(ui_queue_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/QueueTest.cpp DEPS vesk_ui PkgConfig::VESK_GLIB THREADED)
vesk_test(ui_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoopTest.cpp DEPS vesk_ui PkgConfig::VESK_GLIB THREADED)

vesk_pkg(VESK_X11TEST x11 xext xtst)
vesk_pkg(VESK_GTK gtk+-3.0)
vesk_test(ui_windows_test XVFB SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolkitLeaks.cpp
  DEPS vesk_ui vesk_ui_gtk PkgConfig::VESK_GTK PkgConfig::VESK_X11TEST)

add_executable(ui_broadcast_peer ${CMAKE_CURRENT_LIST_DIR}/BroadcastPeer.cpp)
target_link_libraries(ui_broadcast_peer PRIVATE vesk_ui)
vesk_test(ui_broadcast_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroadcastTest.cpp DEPS vesk_ui)
add_dependencies(ui_broadcast_test ui_broadcast_peer)

# The tray icon as a StatusNotifierItem, on a private session bus with a watcher of the test's.
vesk_test(ui_tray_sni_test XVFB DBUS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TraySniTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolkitLeaks.cpp
  DEPS vesk_ui vesk_ui_gtk PkgConfig::VESK_GLIB)
