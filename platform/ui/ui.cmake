# The window system: the core (queues, procedures, hooks, timers, regions; GLib and cairo, no GTK)
# and the GTK 3 backend that shows its windows.
vesk_pkg(VESK_GLIB glib-2.0 gio-2.0)
vesk_pkg(VESK_CAIRO cairo)

vesk_library(vesk_ui
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Broadcast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Gdi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Region.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Window.cpp
  DEPS PkgConfig::VESK_CAIRO Threads::Threads
  PRIVATE_DEPS PkgConfig::VESK_GLIB)

vesk_pkg(VESK_GTK gtk+-3.0)
vesk_pkg(VESK_NOTIFY libnotify)

# Windows on the display, the tray icon and its balloon. Callers link this and call
# ui::InitGtk(); the headers they include carry no GTK.
vesk_library(vesk_ui_gtk
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gtk/AppIconGtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/GtkBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/TrayGtk.cpp
  DEPS vesk_ui
  PRIVATE_DEPS PkgConfig::VESK_GTK PkgConfig::VESK_NOTIFY)
