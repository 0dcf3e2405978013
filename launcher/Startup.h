// The updater's start-up: the program's entry point, the command-line switches (help, the two
// later stages of replacing the updater with a newer copy, clearing the saved state), the two
// window messages by which instances talk, and the rule of one running instance per uid.
#pragma once

#include "platform/os/Mutex.h"
#include "platform/ui/Types.h"
#include "platform/vcl/SysUtils.h"

#include <functional>
#include <string>

// Held from the single-instance test until the exit sequence; null when another instance holds
// the uid, or when the uid is empty.
extern os::NamedMutex InstanceMutex;
// The last write of the running executable, local time, whole seconds (-1.0 when unknown).
extern vcl::TDateTime ExeFileDate;
// The registered numbers of "CLOSE==" + uid and "FOCUS==" + uid.
extern ui::UINT CloseMessage;
extern ui::UINT FocusMessage;

// The application title and hint until the options name a title; the help box's caption.
extern const char* const BuiltInTitle;

// The process's entry point: start-up, then the main window and its message loop unless
// start-up decided to end. Every exception is dropped without a message; the mutex is released
// and the options freed on every way out. Returns the exit code.
int MainProgram();

// Creates the main window through the application object, which makes it the main form. The
// program defines it; test programs may put a window of their own there.
void CreateMainForm();

// Reads the options, records the own file date, registers the window messages, acts on the
// switch and takes the single-instance mutex. True when the process is to end without a window.
bool ProcessStartup();

// Argument Index of the command line: 0 is the running executable's full path as the system
// reports it, 1 and on the process's arguments; empty past the last one.
std::string ParamStr(int Index);

// The options file of an executable: its extension (from the last dot of the file name on)
// replaced by ".xml", or ".xml" appended when the name has no dot.
std::string OptionsFileName(const std::string& ExePath);

// A switch as it is compared: without the characters at or below the blank at either end, its
// ASCII letters lower-cased.
std::string NormalizeSwitch(const std::string& Text);

// Tries Action until it succeeds: once, then after each 133 ms pause while the 5000 ms budget
// lasts (at most 38 tries). True when a try succeeded.
bool RetryLoop(const std::function<bool()>& Action);

// Puts a copy of Source in place of Target, whole or not at all, with Source's contents and
// last-write time and Target's permission bits. Fails, leaving Target as it was, while Target
// cannot be written: while it runs as a program ("text file busy"), or while another process
// holds it open without sharing writes. Stays false on every failure, with errno set.
bool ReplaceWholeFile(const std::string& Source, const std::string& Target);
