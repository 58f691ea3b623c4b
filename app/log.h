#pragma once
// The one log writer of the program. Callers put their own bracketed module tag at the
// front of the text ("[MAIN] ", "[PROC] "); colour is the ANSI foreground number:
// 31 errors, 32 a capture starting, 33 constructed, 34 destroyed, 35 warnings and
// cancellations, 36 streaming started, 37 everything else.
#include <fstream>
#include <string>

void log_line(const std::string& text, int colour = 37);
void log_line_value(const std::string& text, int value, int colour = 37);

// Program-wide switches, set once on the main thread during start-up.
extern bool file_log_enabled;
extern bool console_log_enabled;
extern bool console_colour_enabled;

// The debug log file; opened by the main window when file logging is on.
extern std::ofstream log_file_stream;
