#include "log.h"

#include <cstdio>
#include <mutex>

bool file_log_enabled = false;
bool console_log_enabled = false;
bool console_colour_enabled = false;
std::ofstream log_file_stream;

namespace {
std::mutex log_mutex;
}

void log_line(const std::string& text, int colour)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    if (file_log_enabled && log_file_stream.is_open()) {
        log_file_stream << text << '\n';
        log_file_stream.flush();
    }
    if (console_log_enabled) {
        std::string line;
        if (console_colour_enabled)
            line = "\33[1;" + std::to_string(colour) + "m" + text + "\33[0m\n";
        else
            line = text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

void log_line_value(const std::string& text, int value, int colour)
{
    log_line(text + std::to_string(value), colour);
}
