#pragma once
// The window side of the crash report: the texts the report header needs and the modal
// dialog that shows the report once it has been written.
#include "app/version_info.h"

#include <string>

// Name of the running platform in the report and the dialog.
inline constexpr const char* crash_platform_name = Orvantel::platform_name;

// Version texts copied into the report header at install time (never computed in the handler).
std::string crash_software_version();
std::string crash_cpu_architecture();

// True when a dialog can be tried at all: a GUI application object exists and the caller
// is its main thread.
bool crash_dialog_possible();
// True when a GUI application object exists, whichever thread asks. Async-signal-safe.
bool crash_gui_running();

// Modal dialog without parent: heading, version/platform/CPU/time/exception lines, the log
// location ("<ERROR>" when empty), the message, the report in a read-only text box and OK.
// Returns when the dialog is closed. on_shown (may be null) is called once the dialog is
// built, just before it waits for the user.
void show_crash_dialog(const std::string& title, const std::string& log_location, const std::string& message,
                       const std::string& software_version, const std::string& cpu_architecture,
                       const std::string& time_stamp, const std::string& exception_name,
                       const std::string& report_text, void (*on_shown)() = nullptr);
