#include "log.h"

#include <cstdio>
#include <fstream>
#include <mutex>

std::atomic<bool> file_log_enabled{false};
std::atomic<bool> console_log_enabled{false};
std::atomic<bool> console_colour_enabled{false};

namespace {
std::mutex log_mutex;
std::ofstream log_file_stream;

// The ANSI foreground colour of each level on the console.
int console_colour(Log_Level level)
{
    switch (level) {
    case Log_Level::error: return 31;             // red
    case Log_Level::capture_started: return 32;   // green
    case Log_Level::constructed: return 33;       // yellow
    case Log_Level::destroyed: return 34;         // blue
    case Log_Level::warning: return 35;           // magenta
    case Log_Level::stream_started: return 36;    // cyan
    case Log_Level::info: break;
    }
    return 37;                                    // white
}
}

bool open_log_file(const std::string& path)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file_stream.is_open())
        log_file_stream.close();
    log_file_stream.clear();
    log_file_stream.open(path, std::ios::out | std::ios::trunc);
    return log_file_stream.is_open();
}

void close_log_file()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    log_file_stream.close();
}

bool log_file_open()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_file_stream.is_open();
}

void write_log_file(const std::string& text)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file_stream.is_open()) {
        log_file_stream << text;
        log_file_stream.flush();
    }
}

void flush_log_file()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file_stream.is_open())
        log_file_stream.flush();
}

void log_line(const std::string& text, Log_Level level)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    if (file_log_enabled && log_file_stream.is_open()) {
        log_file_stream << text << '\n';
        log_file_stream.flush();
    }
    if (console_log_enabled) {
        std::string line;
        if (console_colour_enabled)
            line = "\33[1;" + std::to_string(console_colour(level)) + "m" + text + "\33[0m\n";
        else
            line = text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

void log_line_value(const std::string& text, int value, Log_Level level)
{
    log_line(text + std::to_string(value), level);
}
