#pragma once

#include <windows.h>

namespace harness {

/// The console control handler a SignalWatch registers with
/// SetConsoleCtrlHandler while it runs: Windows calls it on a thread of its
/// own for each console event. Declared for tests, which cannot have the
/// console send events (GenerateConsoleCtrlEvent does nothing under wine) and
/// so call it as the console would. Returns FALSE when no watch runs or the
/// event is none it takes; it never returns for the events after which the
/// system ends the process (the console's closing, a logoff, a shutdown):
/// it holds the thread until the process ends. A test calls those in a
/// process of their own (see tests/harness/probe_suite_windows.cpp), started
/// on the system's control routine, which takes the console's lock as the
/// console does.
BOOL WINAPI console_control(DWORD event);

}  // namespace harness
