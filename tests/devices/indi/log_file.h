#pragma once
// The program's log into a file of its own while a test runs, to look for its lines.
#include "temp_folder.h"
#include "app/log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace Orvantel::Testing {

class Log_File {
public:
    Log_File()
    {
        dir = make_temp_folder("orv-indi-log");
        path = dir + "/log.txt";
        open_log_file(path);
        file_log_enabled = true;
    }
    ~Log_File()
    {
        file_log_enabled = false;
        close_log_file();
        std::remove(path.c_str());
        std::remove(dir.c_str());
    }
    std::string text() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::string dir, path;
};

} // namespace Orvantel::Testing
