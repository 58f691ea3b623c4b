#pragma once
// Reading what the user keeps in the settings folder without losing or changing it.
//
// A settings file or database is used only when it is a plain file of this user: a link is
// never followed, a named pipe is never waited on, a file too large to be ours is not read.
// A file that is there but cannot be read (or only in part) is noted here: it is kept exactly
// as it is (no writer of the program replaces it while the program runs) and the user is told
// once which file it is and what is wrong with it.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace Orvantel {

// No settings file of the program comes near this; a larger one is not ours.
inline constexpr size_t max_settings_file_bytes = 1u << 20;

struct Stored_File {
    enum class State { absent, readable, unusable };
    State state = State::absent;
    std::string bytes;      // readable: the whole file
    std::string problem;    // unusable: what is wrong, as the user is told ("is a symbolic link")
    int error = 0;          // errno of the failed call, 0 when the file's kind or size is the reason
};

// Opens `path` for reading with O_NOFOLLOW and O_NONBLOCK, checks that it is a regular file of
// this user of at most `limit` bytes and reads it whole.
Stored_File read_stored_file(const std::string& path, size_t limit = max_settings_file_bytes);

// For files a library opens itself (SQLite): "" when `path` does not exist or is a regular file
// of this user; otherwise what is wrong with it, in the words of read_stored_file.
std::string stored_file_problem(const std::string& path);

// For a file the user named (typed or chosen) that is about to be opened: "" when `path` is a
// regular file (links followed, any owner); otherwise what is wrong, so that nothing waits on a
// pipe or a device: "does not exist", "is a folder, not a file", "is a named pipe (FIFO), not a
// file", "is a device or socket, not a file", or "cannot be read: " and the system's reason.
std::string user_file_problem(const std::string& path);

// Text of an INI settings file, read as far as it can be: each line is taken on its own, so a
// damaged line costs only itself. A last line without its line end was cut short and is not
// used (a cut value would look valid). `problems` names the lines that were not used.
struct Settings_Text {
    boost::property_tree::ptree tree;
    std::vector<std::string> problems;   // "line 53 is cut short"
    size_t settings = 0;                 // key lines taken
};
Settings_Text parse_settings_text(const std::string& text);
// The first few line problems in one sentence part ("line 3 is not text; line 9 is cut short
// and 4 more lines could not be read").
std::string settings_problems_summary(const std::vector<std::string>& problems);

// UTF-8 without control characters (a tab is text): what a line of a settings file may hold.
bool is_text_line(const std::string& line);

// Files found unreadable in this run. Thread-safe.
struct Unreadable_File {
    std::string path;
    std::string problem;
};
void note_unreadable_file(const std::string& path, const std::string& problem);
// True for a file noted above: writers leave it as it is.
bool is_kept_unreadable(const std::string& path);
// The files noted since the last call, each once.
std::vector<Unreadable_File> take_unreported_files();
// The box that tells the user about them (title "Warning").
std::string unreadable_files_text(const std::vector<Unreadable_File>& files);
// Forgets the note of one file (the user has replaced what could not be used): writers may
// replace it again.
void forget_unreadable_file(const std::string& path);
// Tests: forgets every noted file.
void forget_unreadable_files();

} // namespace Orvantel
