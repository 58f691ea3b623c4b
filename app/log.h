#pragma once
// The one log writer of the program. Callers put their own bracketed module tag at the
// front of the text ("[MAIN] ", "[PROC] "); colour is the ANSI foreground number:
// 31 errors, 32 a capture starting, 33 constructed, 34 destroyed, 35 warnings and
// cancellations, 36 streaming started, 37 everything else.
#include <atomic>
#include <string>

void log_line(const std::string& text, int colour = 37);
void log_line_value(const std::string& text, int value, int colour = 37);

// Program-wide switches, set on the main thread during start-up; any thread may be logging
// while one changes.
extern std::atomic<bool> file_log_enabled;
extern std::atomic<bool> console_log_enabled;
extern std::atomic<bool> console_colour_enabled;

// The debug log file, opened by the main window when file logging is on. It is opened,
// written and closed under the writer's lock, so a thread logging as it changes is safe.
bool open_log_file(const std::string& path);   // truncates; false when it cannot be opened
void close_log_file();
bool log_file_open();
void write_log_file(const std::string& text);  // as it stands, with no newline added
void flush_log_file();
