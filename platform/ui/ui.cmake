# The window system: the core (queues, procedures, input, hooks, timers, regions, the tray's
# state; GLib and cairo inside its .cpp files, no GTK) and the GTK 3 backend that shows its
# windows.
vesk_pkg(VESK_GLIB glib-2.0 gio-2.0)
vesk_pkg(VESK_CAIRO cairo)

vesk_library(vesk_ui
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppIcon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Broadcast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Gdi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlibLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Hooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Region.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Timers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Tray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Window.cpp
  DEPS Threads::Threads
  PRIVATE_DEPS PkgConfig::VESK_GLIB PkgConfig::VESK_CAIRO)

vesk_pkg(VESK_GTK gtk+-3.0)
vesk_pkg(VESK_NOTIFY libnotify)
vesk_pkg(VESK_X11 x11)

# Windows on the display, the tray icon (a StatusNotifierItem, else an XEmbed icon) and its
# balloon. The program (or test) that wants them
# links this and calls ui::InitGtk() before its first window; the headers it includes carry no
# GTK.
vesk_library(vesk_ui_gtk
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gtk/AppIconGtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/GtkBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/TrayGtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gtk/TraySni.cpp
  DEPS vesk_ui
  PRIVATE_DEPS PkgConfig::VESK_GTK PkgConfig::VESK_NOTIFY PkgConfig::VESK_GLIB PkgConfig::VESK_X11)
