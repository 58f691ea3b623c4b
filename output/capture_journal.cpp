#include "output/capture_journal.h"

#include "app/log.h"
#include "app/settings_files.h"
#include "app/stored_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <sstream>

namespace Orvantel::Capture_Journal {

namespace {

std::mutex journal_lock;

std::string journal_path()
{
    return settings_folder() + "/" + instance_base_name("open_capture") + ".conf";
}

// The header's frame count, or a text saying why there is none.
std::string header_frames(const std::string& path, int64_t offset)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "the file is no longer there";
    unsigned char bytes[4] = {};
    const ssize_t n = offset >= 0 ? ::pread(fd, bytes, sizeof bytes, offset) : -1;
    ::close(fd);
    if (n != ssize_t(sizeof bytes))
        return "its header holds no frame count";
    const uint32_t count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    return "its header holds " + std::to_string(count) + " frame" + (count == 1 ? "" : "s");
}

} // namespace

void opened(const std::string& path, int64_t count_offset)
{
    std::lock_guard hold(journal_lock);
    try {
        ensure_settings_folder();
        write_settings_text(path + "\n" + std::to_string(count_offset) + "\n", journal_path(), false);
    } catch (const std::exception& e) {
        log_line(std::string("[SAVE_HANDLER] Unable to note the open capture file: ") + e.what(), Log_Level::warning);
    }
}

void closed(const std::string& path)
{
    std::lock_guard hold(journal_lock);
    const Stored_File note = read_stored_file(journal_path());
    if (note.state != Stored_File::State::readable)
        return;
    std::istringstream lines(note.bytes);
    std::string noted;
    std::getline(lines, noted);
    // Another run's note (a second camera's, in a later version) is not this one's to remove.
    if (noted == path)
        ::unlink(journal_path().c_str());
}

std::string report_cut_short()
{
    std::lock_guard hold(journal_lock);
    const std::string note_path = journal_path();
    const Stored_File note = read_stored_file(note_path);
    if (note.state != Stored_File::State::readable)
        return {};
    std::istringstream lines(note.bytes);
    std::string path, offset_text;
    std::getline(lines, path);
    std::getline(lines, offset_text);
    ::unlink(note_path.c_str());
    if (path.empty())
        return {};
    int64_t offset = -1;
    try {
        offset = std::stoll(offset_text);
    } catch (const std::exception&) {
    }
    const std::string line = "[MAIN] A capture was cut short when the program last ended: " + path + " (" +
                             header_frames(path, offset) + "); the file is left as it is";
    log_line(line, Log_Level::warning);
    return line;
}

} // namespace Orvantel::Capture_Journal
