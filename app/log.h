#pragma once
// The one log writer of the program. Callers put their own bracketed module tag at the
// front of the text ("[MAIN] ", "[PROC] ") and say what kind of line it is; the console shows
// each level in a colour of its own (app/log.cpp), the log file as plain text.
#include <atomic>
#include <string>

enum class Log_Level {
    info,              // everything else
    error,
    warning,           // warnings and cancellations
    capture_started,   // a capture starting
    constructed,       // an object made
    destroyed,         // an object destroyed
    stream_started,    // streaming started
};

void log_line(const std::string& text, Log_Level level);
void log_line_value(const std::string& text, int value, Log_Level level);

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
