/*
 * Turns the program's settings into INI files under the user's home folder and back, and reports
 * disk space. A write fills a property tree key by key, escapes its values, renders it to text in
 * memory and hands that to write_settings_text, which replaces the target through a temporary
 * file. A read goes through read_settings_tree and then the typed key readers, where a missing or
 * unusable value leaves a default standing. While a Value_Problems object lives, those readers add
 * the refused values of its thread to it, and note() sends them out as one message. errno travels
 * beside the exceptions: functions that log a system error clear it first, and the throwing code
 * puts it back after its clean-up.
 */
#include "settings_files.h"
#include "app/wx_text.h"

#include "common_helpers.h"
#include "log.h"
#include "stored_files.h"

#include <algorithm>
#include <charconv>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace Orvantel {

namespace pt = boost::property_tree;

namespace {

// Numbers are formatted and parsed in the classic "C" locale whatever the global locale is. Under
// a German locale 0.5 could otherwise be written as "0,5" and 99000 as "99.000", and a file
// written under one language setting would not read back under another.
template <typename T>
pt::stream_translator<char, std::char_traits<char>, std::allocator<char>, T> classic_translator()
{
    return pt::stream_translator<char, std::char_traits<char>, std::allocator<char>, T>(std::locale::classic());
}

// Strings go in as they are. A bool is stored as the word true or false, and the remaining types
// pass through the classic locale. tree.put replaces the value of a key that is there already,
// which store_file_index relies on to change one setting in a tree it has just read.
template <typename T>
void put_value(pt::ptree& tree, const std::string& key, const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        tree.put(key, value);
    else if constexpr (std::is_same_v<T, bool>)
        tree.put(key, std::string(value ? "true" : "false"));
    else
        tree.put(key, value, classic_translator<T>());
}

// Top of a per-thread stack of collectors, linked through Value_Problems::outer. Being
// thread_local, it keeps a settings read on one thread from adding its refused values to the list
// of another, without a lock.
thread_local Value_Problems* innermost_problems = nullptr;

// Returns true when the field was set; on false it still holds what it had, so callers preset it
// with the default. A missing key throws ptree_bad_path, which lands in the second handler and is
// only logged. A key whose text does not convert throws ptree_bad_data and is also added to the
// collector, because the user wrote something there. The order of the two handlers matters, as
// both types derive from std::exception.
template <typename T>
bool read_key(const pt::ptree& tree, T& field, const std::string& key)
{
    try {
        if constexpr (std::is_same_v<T, std::string>) {
            field = tree.get<std::string>(key);
        } else {
            // The value is parsed into a local first, so the field is not touched before the text
            // has converted completely. The translator wants the whole text used up: "12" is
            // taken, "12px" counts as bad data.
            const T value = tree.get<T>(key, classic_translator<T>());
            if constexpr (std::is_floating_point_v<T>) {
                // The read_double_key without limits has no range check after this one, so a NaN
                // or an infinity has to stop here or it would spread into later arithmetic.
                if (!std::isfinite(value)) {
                    if (Value_Problems* problems = Value_Problems::current())
                        problems->add(key, tree.get<std::string>(key), "is not a finite number");
                    log_key_error(key + " is not a finite number");
                    return false;
                }
            }
            field = value;
        }
        return true;
    } catch (const pt::ptree_bad_data& e) {
        // There, but not a value of the field's type: named, and the field keeps its value.
        if (Value_Problems* problems = Value_Problems::current())
            problems->add(key, tree.get<std::string>(key, ""),
                          std::is_same_v<T, bool> ? "is not true or false" : "is not a number that fits");
        log_key_error(e.what());
    } catch (const std::exception& e) {
        log_key_error(e.what());
    }
    return false;
}

// The error line of a failed read or write: lead + reason + " (" + system error text + ")".
void log_settings_error(const std::string& lead, const std::exception& e, int saved_errno)
{
    log_line(lead + settings_error_tail(e.what(), saved_errno), Log_Level::error);
}

// The ".conf" path of a settings file as a UTF-8 std::string, the form the stream and system calls
// here take. With a home of "/home/u", "win32_darkmode" becomes
// "/home/u/.Orvantel/win32_darkmode.conf".
std::string config_file(const std::string& base_name)
{
    return config_path(base_name, true).utf8_string();
}

} // namespace

// Gives the home folder itself; the callers append "/.Orvantel". The result is empty when neither
// the environment nor the password database names a home.
std::string user_config_dir()
{
    // $HOME, else the password database's home of this user. Called from any thread (the
    // capture thread makes database paths while the GUI thread reads settings), so neither
    // the toolkit's home lookup (one static buffer) nor getpwuid() may be used here.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // sysconf gives -1 when the system states no limit, hence the 4096 to start with. The number
    // is a hint and not a maximum, which is why the loop below can still grow the buffer.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles, 4096 to 8192 to 16384 and so on,
        // until it has reached 1 MiB; an ERANGE after that falls through to the empty result, so
        // the loop ends.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // found is null with error 0 when the user has no entry, so both are tested. pw_dir points
        // into the local buffer; returning it as a std::string copies the text before the buffer
        // goes away.
        if (error == 0 && found && found->pw_dir)
            return found->pw_dir;
        return {};
    }
}

std::string user_desktop_dir()
{
    // The XDG desktop folder: the variable when set, else the user-dirs file, else ~/Desktop.
    const std::string home = user_config_dir();
    // Only a leading "$HOME" is replaced, as the user-dirs file uses it: with a home of "/home/u",
    // "$HOME/Bureau" becomes "/home/u/Bureau". The 5 is the length of "$HOME". Any other variable
    // in the text stays as it stands.
    auto expand = [&](std::string value) {
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        return value;
    };
    if (const char* env = std::getenv("XDG_DESKTOP_DIR"); env && *env)
        return expand(env);
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    std::ifstream dirs((config_home && *config_home ? std::string(config_home) : home + "/.config") + "/user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        // The name has to start the line, so comment lines and the entries of other folders are
        // passed over. The 16 below is the length of "XDG_DESKTOP_DIR=", and what follows it is
        // the value, usually in double quotes.
        if (line.rfind("XDG_DESKTOP_DIR=", 0) != 0)
            continue;
        std::string value = line.substr(16);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        value = expand(value);
        // An entry that comes out empty or as exactly the home folder names no desktop of its own.
        // The search then goes on, and without a better line the function ends at home +
        // "/Desktop".
        if (!value.empty() && value != home)
            return value;
    }
    return home + "/Desktop";
}

std::string settings_folder()
{
    return user_config_dir() + "/.Orvantel";
}

wxString config_path(const std::string& base_name, bool with_extension)
{
    const std::string dir = user_config_dir();
    log_line("[HELPER] System config path is: " + dir, Log_Level::info);
    return Orvantel::to_wx(dir + "/.Orvantel/" + base_name + (with_extension ? ".conf" : ""));
}

// Gives each numbered instance its own file, so that parallel instances do not overwrite each
// other's settings: instance 2 turns "orvantel_settings" into "orvantel_settings_instance_2", and
// instance 0 keeps the plain name. Reader and writer must both go through here, or they would work
// on different files.
std::string instance_base_name(const std::string& base_name)
{
    if (instance_number > 0)
        return base_name + "_instance_" + std::to_string(instance_number);
    return base_name;
}

std::string default_save_folder()
{
    const std::string path = user_desktop_dir() + "/Orvantel DATA";
    log_line("[HELPER] By default, data will be saved to: " + path, Log_Level::info);
    return path;
}

std::string user_data_folder()
{
    return user_config_dir() + "/.Orvantel/";
}

// Reads errno at the moment of the call, so it belongs directly after the failed system call; a
// library call in between may change the number.
std::string errno_text()
{
    return std::strerror(errno);
}

// Construction pushes the object on the thread's stack and destruction restores the one before it,
// so collectors nest. This holds only if they are destroyed in reverse order on the thread that
// made them, which a local variable guarantees; one kept on the heap could leave
// innermost_problems pointing at a dead object.
Value_Problems::Value_Problems() : outer(innermost_problems) { innermost_problems = this; }
Value_Problems::~Value_Problems() { innermost_problems = outer; }
Value_Problems* Value_Problems::current() { return innermost_problems; }

void Value_Problems::add(const std::string& key, const std::string& text, const std::string& why)
{
    // A hand-edited line may be long: the box shows its start.
    std::string shown = text.substr(0, 30);
    if (shown.size() < text.size())
        shown += "...";
    found.push_back(key + " = \"" + shown + "\" " + why);
}

// Does nothing when no value was refused, so a file without problems causes no message. At most
// five phrases are listed and the others counted: with seven the text ends in " and 2 more". The
// destructor does not report, so the reader has to call this itself once its last key is read.
void Value_Problems::note(const std::string& path) const
{
    if (found.empty())
        return;
    std::string text = "holds values that cannot be used (the defaults stand for them): ";
    for (size_t i = 0; i < found.size() && i < 5; ++i)
        text += (i ? "; " : "") + found[i];
    if (found.size() > 5)
        text += " and " + std::to_string(found.size() - 5) + " more";
    log_line("[HELPER] " + path + " " + text, Log_Level::error);
    note_unreadable_file(path, text);
}

// Shared by the range checks in this file. The log line is written in any case; the collector gets
// the value only while one is alive on this thread, so a ranged reader also works outside a full
// settings read.
void note_value_out_of_range(const std::string& key, const std::string& text)
{
    if (Value_Problems* problems = Value_Problems::current())
        problems->add(key, text, "is out of range");
    log_key_error(key + " = " + text + " is out of range");
}

void log_key_error(const std::string& reason)
{
    log_line("[HELPER] Error processing a specific key in the configuration file, a default value will be used: " +
                 reason,
             Log_Level::info);
}

// With a saved_errno of 0 the brackets stay empty, "reason ()". That is why callers clear errno
// before they start: a failure that is no system error would otherwise carry the text of some
// earlier, unrelated one.
std::string settings_error_tail(const std::string& reason, int saved_errno)
{
    return reason + " (" + (saved_errno != 0 ? std::string(std::strerror(saved_errno)) : std::string()) + ")";
}

// To be called before a write, since create_temporary does not make folders. It returns normally
// when the folder exists, belongs to this user and has mode 0700, and throws std::runtime_error
// when that cannot be reached. It can be called any number of times.
void ensure_settings_folder()
{
    const std::string folder = settings_folder();
    struct stat st {};
    // lstat and not stat: a symbolic link in place of the folder is then seen as a link and fails
    // the directory test below, rather than being judged by the folder it points to.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            throw std::runtime_error("Unable to query the settings folder " + folder + ": " + errno_text());
        // EEXIST is accepted because a second instance may have made the folder between the lstat
        // and this call.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("Unable to create the settings folder " + folder + ": " + errno_text());
        // The umask can take bits away from the mode given to mkdir, even the owner's own. chmod
        // is not subject to it and sets exactly 0700.
        if (::chmod(folder.c_str(), 0700) != 0)
            throw std::runtime_error("Unable to set the permissions of " + folder + ": " + errno_text());
        return;
    }
    if (!S_ISDIR(st.st_mode))
        throw std::runtime_error("The settings folder " + folder + " is not a directory");
    // The owner is tested before the mode, as chmod on somebody else's folder would fail with a
    // less helpful text. The mask 077 picks the group and other bits: 0755 leaves 055 and is
    // tightened, 0700 leaves 0 and costs no call.
    if (st.st_uid != ::getuid())
        throw std::runtime_error("The settings folder " + folder + " belongs to another user");
    // Files holding secrets live here: nobody but the owner may list or enter the folder.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Unable to set the permissions of " + folder + ": " + errno_text());
}

namespace {

// A value is written on one line: backslash, line feed and carriage return are written as
// "\\", "\n" and "\r", so a text holding a line break cannot break the file. Any other
// backslash sequence reads back as it stands (files written before escaping).
std::string escape_value(const std::string& value)
{
    // Most values hold none of the three characters and are returned unchanged. The backslash
    // itself has to be escaped as well: the text C:\new, written as it stands, would come back
    // with a line feed in place of "\n".
    if (value.find_first_of("\\\r\n") == std::string::npos)
        return value;
    std::string out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescape_value(const std::string& value)
{
    if (value.find('\\') == std::string::npos)
        return value;
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char next = i + 1 < value.size() ? value[i + 1] : 0;
        // One pass from left to right that skips both characters of a pair. In the escaped text
        // C:\\new the first two backslashes become one and the "n" is then an ordinary letter;
        // replacing the sequences one kind after another could take the second backslash and the
        // "n" for a line feed. A backslash at the very end sees next as 0 and is copied.
        if (value[i] == '\\' && (next == '\\' || next == 'n' || next == 'r')) {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Applies the change in place to the value of every node, sections included. Key names are not
// passed through it, so a name that cannot stand in an INI line has to be kept out by the caller,
// as usable_custom_name does.
void map_values(pt::ptree& tree, std::string (*change)(const std::string&))
{
    tree.data() = change(tree.data());
    for (auto& child : tree)
        map_values(child.second, change);
}

// Creates a new file beside `path` under a name nobody else uses ("<file>.tmp.<random>"),
// never following a link planted there. Two instances that write the same settings file at
// once each write their own temporary; the last rename wins and a reader sees one whole file.
int create_temporary(const std::string& path, bool secret, std::string& temporary)
{
    // Only a name that is already taken leads to another attempt. A missing folder, a full disk or
    // a refused permission returns -1 at once with errno as open left it, which the caller
    // reports.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t random = 0;
        // The random number only makes a clash unlikely; O_EXCL is what guarantees a new file. The
        // weaker mix of process id and rand() is therefore good enough when getrandom gives
        // nothing, and the attempt count varies it between tries.
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(std::rand()) ^ attempt;
        char suffix[24];
        // The mask keeps 48 bits, which is at most 12 hex digits, and %012llx pads to the same
        // width. With ".tmp." and the closing NUL that makes 18 characters, so the 24 of the
        // buffer suffice.
        std::snprintf(suffix, sizeof suffix, ".tmp.%012llx", static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
        temporary = path + suffix;
        // O_EXCL together with O_CREAT refuses any existing name, a symbolic link included.
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor. The file
        // lies beside the target because rename works only within one file system.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              secret ? 0600 : 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

// Escapes a copy, so the caller's tree keeps its plain values. The text is complete in memory
// before a file is touched: a tree that write_ini refuses, such as one nested deeper than section
// and key, throws while the old file is still in place. The result is that of write_settings_text.
bool write_settings_tree(const pt::ptree& tree, const std::string& path, bool secret)
{
    pt::ptree escaped = tree;
    map_values(escaped, escape_value);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    pt::write_ini(text, escaped);
    return write_settings_text(text.str(), path, secret);
}

// Three outcomes: true when the file was replaced, false when it was left alone on purpose, and an
// ini_parser_error with errno set when writing failed. Callers log success only on true. The new
// file brings its own mode, 0600 or 0644 less the umask, and does not inherit that of the file it
// replaces.
bool write_settings_text(const std::string& bytes, const std::string& path, bool secret)
{
    // What could not be read at start-up is the user's, not ours to replace.
    if (is_kept_unreadable(path)) {
        log_line("[HELPER] Not written, the file could not be read at start-up and is left as it is: " + path,
                 Log_Level::warning);
        return false;
    }
    // Written beside the target and renamed over it, so that a failed write never leaves a
    // half-written settings file behind; on the disk before the rename, so that a power cut
    // leaves the old file or the new one, never an empty one.
    std::string temporary;
    const int fd = create_temporary(path, secret, temporary);
    if (fd < 0)
        throw pt::ini_parser_error("cannot open file", path, 0);
    // Clean-up for failures while the descriptor is open. close and unlink may change errno, so it
    // is saved first and restored for the caller's error line. It does not return, so the code
    // after a fail() call can count on success.
    auto fail = [&](const char* what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        throw pt::ini_parser_error(what, path, 0);
    };
    // open applied the umask to the mode it was given; fchmod sets exactly 0600. It runs before
    // the first byte is written, so the content does not exist under another mode.
    if (secret && ::fchmod(fd, 0600) != 0)
        fail("cannot set file permissions");
    size_t done = 0;
    // write may take fewer bytes than offered: if 4096 of 5000 go in, the next round offers the
    // remaining 904. A call interrupted by a signal before it wrote anything is repeated. Empty
    // text skips the loop and gives an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write error");
        done += static_cast<size_t>(n);
    }
    // Without this the rename could reach the disk before the data, and a power cut would then
    // leave the new name on an empty file.
    if (::fsync(fd) != 0)
        fail("write error");
    // close can still report a write error, so its result decides whether the rename happens at
    // all. fail() cannot serve here: it would close the descriptor a second time, and by then
    // another thread may have been given the same number.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throw pt::ini_parser_error("write error", path, 0);
    }
    return true;
}

// Returns the tree with its values unescaped, or throws an ini_parser_error with errno set for the
// caller's log line. A file that is merely absent is thrown without a note_unreadable_file, since
// that is the normal state at first use; one that exists but cannot be used is also noted.
pt::ptree read_settings_tree(const std::string& path)
{
    const Stored_File file = read_stored_file(path);
    if (file.state == Stored_File::State::absent) {
        errno = file.error;
        throw pt::ini_parser_error("cannot open file", path, 0);
    }
    if (file.state == Stored_File::State::unusable) {
        note_unreadable_file(path, file.problem);
        errno = file.error;
        throw pt::ini_parser_error(file.problem, path, 0);
    }
    // From here on a failure lies in the content and not in a system call, so no leftover system
    // error text may end up in the log line.
    errno = 0;
    if (file.bytes.empty()) {
        note_unreadable_file(path, "is empty");
        throw pt::ini_parser_error("is empty", path, 0);
    }
    Settings_Text text = parse_settings_text(file.bytes);
    // Damage is graded by what survived. With no setting parsed the file is refused; with at least
    // one, the good part is returned and the loss is noted and logged, so that one bad line does
    // not cost the user the rest. The keys lost with the bad lines look like missing ones to the
    // key readers and keep their defaults.
    if (!text.problems.empty()) {
        const std::string summary = settings_problems_summary(text.problems);
        if (text.settings == 0) {
            note_unreadable_file(path, "holds no setting that can be read (" + summary + ")");
            throw pt::ini_parser_error("holds no setting that can be read: " + summary, path, 0);
        }
        note_unreadable_file(path, "could be read only in part: " + summary);
        log_line("[HELPER] Settings file read in part, " + summary + ": " + path, Log_Level::error);
    }
    // Undoes escape_value after parsing, because the parser needs each value on its own line.
    map_values(text.tree, unescape_value);
    // text.tree is a member and not a whole local variable, so it would be copied on return
    // without the std::move.
    return std::move(text.tree);
}

// These forms without limits take any value that converts. The return value of read_key is
// dropped: a caller sees a failure only in the field having kept its preset value.
void read_int_key(const pt::ptree& tree, int32_t& field, const std::string& key) { read_key(tree, field, key); }
void read_bool_key(const pt::ptree& tree, bool& field, const std::string& key) { read_key(tree, field, key); }
void read_double_key(const pt::ptree& tree, double& field, const std::string& key) { read_key(tree, field, key); }

namespace {

// The bounds are inclusive. The value goes into a copy first, so one outside the span does not
// reach the field: with 0 to 3 allowed, a stored 7 leaves a preset 0 in place and is reported with
// its text as written. A missing or malformed value was dealt with in read_key and returns early,
// so it is not reported twice.
template <typename T>
void read_key_in(const pt::ptree& tree, T& field, const std::string& key, T low, T high)
{
    T value = field;
    if (!read_key(tree, value, key))
        return;
    if (value >= low && value <= high)
        field = value;
    else
        note_value_out_of_range(key, tree.get<std::string>(key, ""));
}

} // namespace

void read_int_key(const pt::ptree& tree, int32_t& field, const std::string& key, int32_t low, int32_t high)
{
    read_key_in(tree, field, key, low, high);
}

void read_double_key(const pt::ptree& tree, double& field, const std::string& key, double low, double high)
{
    read_key_in(tree, field, key, low, high);
}

// Text needs no conversion, so the failure to expect is a missing key. The field then keeps its
// value, except for the save path, which gets the default folder so that captures have somewhere
// to go. Such a miss is logged but not added to the collector.
void read_string_key(const pt::ptree& tree, std::string& field, const std::string& key)
{
    try {
        field = tree.get<std::string>(key);
    } catch (const std::exception& e) {
        if (key == "Filename_Parameters.path")
            field = default_save_folder();
        log_key_error(e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Debug switch

std::string debug_state_path()
{
    return settings_folder() + "/debug_state";
}

// The file holds the single character 1 or 0 and is no INI file, so it goes straight to
// write_settings_text and has no ".conf" ending. An error is logged and thrown on, so the caller
// still learns of it.
void write_debug_state(bool on)
{
    errno = 0;
    try {
        ensure_settings_folder();
        write_settings_text(on ? "1" : "0", debug_state_path(), false);
    } catch (const std::exception& e) {
        log_settings_error("[HELPER] Error writing the debug state: ", e, errno);
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Dark mode

void write_darkmode_option(bool follow_system)
{
    errno = 0;
    try {
        ensure_settings_folder();
        pt::ptree tree;
        put_value(tree, "Win32.darkmode_option", follow_system);
        if (write_settings_tree(tree, config_file("win32_darkmode"), false))
            log_line("[HELPER] Successfully written the dark mode configuration", Log_Level::info);
    } catch (const std::exception& e) {
        log_settings_error("[HELPER] Error writing the win32_darkmode configuration: ", e, errno);
        throw;
    }
}

// A missing or unreadable key counts as true here, whatever the caller passed in, unlike the main
// settings, where the preset value stays. If the file itself cannot be read the exception goes on
// and follow_system is not touched.
void read_darkmode_option(bool& follow_system)
{
    errno = 0;
    pt::ptree tree;
    try {
        tree = read_settings_tree(config_file("win32_darkmode"));
    } catch (const std::exception& e) {
        log_settings_error("[HELPER] Error reading the win32_darkmode configuration: ", e, errno);
        throw;
    }
    bool flag = true;
    read_bool_key(tree, flag, "Win32.darkmode_option");
    follow_system = flag;
    log_line("[HELPER] Successfully read the win32 dark mode configuration", Log_Level::info);
}

// ---------------------------------------------------------------------------------------------
// Main settings

namespace {

// Flag 6 (the high-megapixel tip) once shared "roi_msg" with flag 4; it has its own key now,
// and a file without it gives flag 6 the value of "roi_msg" as before.
constexpr const char* megapixel_tip_key = "General.megapixel_msg";

// As an upper limit this means that only the lower one can refuse a value: larger numbers do not
// convert to int32_t and are turned away in read_key already.
constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();
// The highest file index: the dialogs take up to 99000, and a run counts on from there to
// 99999 before the writers start again at 0.
constexpr int32_t max_file_index = 99999;

// The frame rates the AVI options offer (5 to 30 in steps of 5, and 60).
bool usable_avi_rate(int32_t rate) { return (rate >= 5 && rate <= 30 && rate % 5 == 0) || rate == 60; }
// A camera time-out in seconds, or -1 for none.
bool usable_camera_timeout(int32_t seconds) { return seconds == -1 || seconds >= 1; }

// For a key whose usable values are not one span.
void read_int_key_if(const pt::ptree& tree, int32_t& field, const std::string& key, bool (*usable)(int32_t))
{
    // The same contract as read_key_in with a test function in place of the limits. The parameter
    // is a plain function pointer, so a lambda can be passed only if it captures nothing.
    int32_t value = field;
    if (!read_key(tree, value, key))
        return;
    if (usable(value))
        field = value;
    else
        note_value_out_of_range(key, tree.get<std::string>(key, ""));
}

} // namespace

void write_main_settings(Main_Settings& s, Connection_Monitor_Settings& monitor, Camera_Buffer_Settings& buffers,
                         const Preview_Mode_Setting& preview_mode)
{
    errno = 0;
    try {
        ensure_settings_folder();
        // The one-time steps in read_main_settings run when these are true. They are cleared in
        // the caller's object, which is why it is not const, and stored as false below, so a file
        // written here does not trigger them at the next start.
        s.FirstRun.fix_timeouts_v2 = false;
        s.FirstRun.startup_size = false;
        auto& flags = message_show_flags().show;

        pt::ptree t;
        // The key texts from here on are the file format and have to match read_main_settings
        // letter for letter. A key changed on one side only would be taken as missing, and the
        // user's stored value would give way to the default.
        const auto& fp = s.Filename_Parameters;
        put_value(t, "Filename_Parameters.path", fp.path);
        put_value(t, "Filename_Parameters.prefix", fp.prefix);
        put_value(t, "Filename_Parameters.snapshot_prefix", fp.snapshot_prefix);
        put_value(t, "Filename_Parameters.extension", fp.extension);
        put_value(t, "Filename_Parameters.index", fp.index);
        put_value(t, "Filename_Parameters.snapshot_index", fp.snapshot_index);

        const auto& cp = s.Capture_Parameters;
        put_value(t, "Capture_Parameters.timestamp_toggle", cp.timestamp_toggle);
        put_value(t, "Capture_Parameters.timestamp_std", cp.timestamp_std);
        put_value(t, "Capture_Parameters.timestamp_adv", cp.timestamp_adv);
        put_value(t, "Capture_Parameters.save_options_16bit", cp.save_options_16bit);
        put_value(t, "Capture_Parameters.save_options_8bit", cp.save_options_8bit);
        put_value(t, "Capture_Parameters.save_16bit_map", cp.save_16bit_map);
        put_value(t, "Capture_Parameters.save_directory_toggle", cp.save_directory_toggle);
        put_value(t, "Capture_Parameters.save_directory_option", cp.save_directory_option);
        put_value(t, "Capture_Parameters.dslr_save", cp.dslr_save);
        put_value(t, "Capture_Parameters.run_duration_opt", cp.run_duration_opt);
        put_value(t, "Capture_Parameters.run_duration_frames", cp.run_duration_frames);
        put_value(t, "Capture_Parameters.run_duration_min", cp.run_duration_min);
        put_value(t, "Capture_Parameters.run_duration_sec", cp.run_duration_sec);
        put_value(t, "Capture_Parameters.run_duration_tlaps_intervals", cp.run_duration_tlaps_intervals);
        put_value(t, "Capture_Parameters.run_duration_tlaps_min", cp.run_duration_tlaps_min);
        put_value(t, "Capture_Parameters.run_duration_tlaps_sec", cp.run_duration_tlaps_sec);
        put_value(t, "Capture_Parameters.run_duration_tlaps_frames", cp.run_duration_tlaps_frames);
        put_value(t, "Capture_Parameters.run_duration_tlaps_timer_stop", cp.run_duration_tlaps_timer_stop);
        put_value(t, "Capture_Parameters.run_duration_tlaps_separate_files", cp.run_duration_tlaps_separate_files);
        put_value(t, "Capture_Parameters.run_duration_tlaps_immediate_start", cp.run_duration_tlaps_immediate_start);
        put_value(t, "Capture_Parameters.bulb_time", cp.bulb_time);
        put_value(t, "Capture_Parameters.calibration_frame_format", cp.calibration_frame_format);
        put_value(t, "Capture_Parameters.snapshot_format", cp.snapshot_format);

        put_value(t, "Metadata_SER.camera_name", s.Metadata_SER.camera_name);
        put_value(t, "Metadata_SER.observer_name", s.Metadata_SER.observer_name);
        put_value(t, "Metadata_SER.telescope_name", s.Metadata_SER.telescope_name);
        put_value(t, "Metadata_SER.ser_time_stamps", s.Metadata_SER.ser_time_stamps);

        put_value(t, "Metadata_FITS.file_extension", s.Metadata_FITS.file_extension);
        put_value(t, "Metadata_FITS.fits_colour_type", s.Metadata_FITS.fits_colour_type);

        put_value(t, "Connection_Monitor.primary_state", monitor.primary_state);
        put_value(t, "Connection_Monitor.timeout_adaptive", monitor.timeout_adaptive);
        put_value(t, "Connection_Monitor.timeout_long", monitor.timeout_long);
        put_value(t, "Connection_Monitor.timeout_short", monitor.timeout_short);
        put_value(t, "Connection_Monitor.timeout_connection", monitor.timeout_connection);
        put_value(t, "Connection_Monitor.timeout_frame_count", monitor.timeout_frame_count);

        put_value(t, "v4l2_buffers.buffer_count", buffers.buffer_count);
        put_value(t, "v4l2_buffers.buffer_save", buffers.buffer_save);

        const auto& g = s.General;
        put_value(t, "General.avi_frame_rate", g.avi_frame_rate);
        put_value(t, "General.start_size_x", g.start_size_x);
        put_value(t, "General.start_size_y", g.start_size_y);
        put_value(t, "General.start_maximised", g.start_maximised);
        put_value(t, "General.start_size_auto", g.start_size_auto);
        put_value(t, "General.ctrl_left_size", g.ctrl_left_size);
        put_value(t, "General.ctrl_bottom_size", g.ctrl_bottom_size);
        put_value(t, "General.ctrl_right_size", g.ctrl_right_size);
        put_value(t, "General.ctrl_left_minimised", g.ctrl_left_minimised);
        put_value(t, "General.ctrl_right_minimised", g.ctrl_right_minimised);
        put_value(t, "General.ctrl_bottom_minimised", g.ctrl_bottom_minimised);
        // The indexes do not follow the order of the keys. Each pair of key and index must agree
        // with flag_keys in read_main_settings, or a message the user switched off would come back
        // and another one vanish.
        put_value(t, "General.qhy_mgs", flags[2]);
        put_value(t, "General.zwo_msg", flags[1]);
        put_value(t, "General.dfk_msg", flags[3]);
        put_value(t, "General.roi_msg", flags[4]);
        put_value(t, "General.rgb24_msg", flags[7]);
        put_value(t, megapixel_tip_key, flags[6]);
        put_value(t, "General.save_msg", flags[5]);
        put_value(t, "General.dslr_auto_warning", flags[8]);
        put_value(t, "General.uvc_con_warning", flags[9]);
        put_value(t, "General.picam_msg", flags[10]);
        put_value(t, "General.deprecated_warning", flags[11]);
        put_value(t, "General.apple_silicon_warning", flags[15]);
        put_value(t, "General.auto_stretch_message", flags[16]);
        put_value(t, "General.cpu_warn", flags[12]);
        put_value(t, "General.equipment_profile", flags[13]);
        put_value(t, "General.daylight_saving", flags[14]);

        put_value(t, "Fits_Metadata.auto_populate", s.Fits_Metadata.auto_populate);
        put_value(t, "Fits_Metadata.block_geographical_data", s.Fits_Metadata.block_geographical_data);

        put_value(t, "General.control_gl_pan_speed", g.control_gl_pan_speed);
        put_value(t, "General.control_gl_pan_mode", g.control_gl_pan_mode);
        put_value(t, "General.version_check", g.version_check);
        put_value(t, "General.version_service", g.version_service);
        put_value(t, "General.download_page", g.download_page);
        put_value(t, "General.donation_page", g.donation_page);
        put_value(t, "General.font_size", g.font_size);
        put_value(t, "General.display_units", g.display_units);

        put_value(t, "Saturation_Markers.colour_red", s.Saturation_Markers.colour_red);
        put_value(t, "Saturation_Markers.colour_green", s.Saturation_Markers.colour_green);
        put_value(t, "Saturation_Markers.colour_blue", s.Saturation_Markers.colour_blue);

        put_value(t, "Reticle.colour_red", s.Reticle.colour_red);
        put_value(t, "Reticle.colour_green", s.Reticle.colour_green);
        put_value(t, "Reticle.colour_blue", s.Reticle.colour_blue);
        put_value(t, "Reticle.type", s.Reticle.type);

        put_value(t, "FirstRun.fix_timeouts_v2", s.FirstRun.fix_timeouts_v2);
        put_value(t, "FirstRun.startup_size", s.FirstRun.startup_size);

        put_value(t, "Reticle_Custom.circle_count", s.Reticle_Custom.circle_count);
        put_value(t, "Reticle_Custom.crosshairs", s.Reticle_Custom.crosshairs);
        put_value(t, "Reticle_Custom.perimeter", s.Reticle_Custom.perimeter);
        // The keys count from 1 and the array from 0, so radii.at(0) is stored as circle_1_radius
        // and radii.at(9) as circle_10_radius. The reader builds the names the same way.
        for (size_t i = 0; i < 10; ++i)
            put_value(t, "Reticle_Custom.circle_" + std::to_string(i + 1) + "_radius", s.Reticle_Custom.radii.at(i));

        put_value(t, "Previw_Screen.mouse_mode", s.Previw_Screen.mouse_mode);
        put_value(t, "DSLR.pixel_size", s.DSLR.pixel_size);
        put_value(t, "General.preview_screen_mode", static_cast<int32_t>(preview_mode.load()));

        if (write_settings_tree(t, config_file(instance_base_name("orvantel_settings")), false))
            log_line("[HELPER] Successfully written the main configuration", Log_Level::info);
    } catch (const std::exception& e) {
        log_settings_error("[HELPER] Error writing main configuration: ", e, errno);
        throw;
    }
}

// Fills the settings in place, so the caller passes objects that hold their defaults. If the file
// cannot be read, only the save path is set and the exception goes on. Once the tree is there, a
// bad value does not stop the read; it is collected and named at the end.
void read_main_settings(Main_Settings& s, Connection_Monitor_Settings& monitor, Camera_Buffer_Settings& buffers,
                        const Preview_Mode_Setting&)
{
    errno = 0;
    pt::ptree t;
    const std::string path = config_file(instance_base_name("orvantel_settings"));
    try {
        t = read_settings_tree(path);
    } catch (const std::exception& e) {
        // default_save_folder looks up folders, opens a file and writes a log line, each of which
        // may change errno, so the number that belongs to the failed read is put aside first.
        const int saved = errno;
        s.Filename_Parameters.path = default_save_folder();
        log_settings_error("[HELPER] Error reading main configuration: ", e, saved);
        throw;
    }
    // Must exist before the first key is read, as the readers find it through
    // Value_Problems::current() and not through a parameter.
    Value_Problems problems;
    auto& flags = message_show_flags().show;

    auto& fp = s.Filename_Parameters;
    read_string_key(t, fp.path, "Filename_Parameters.path");
    read_string_key(t, fp.prefix, "Filename_Parameters.prefix");
    read_string_key(t, fp.snapshot_prefix, "Filename_Parameters.snapshot_prefix");
    read_string_key(t, fp.extension, "Filename_Parameters.extension");
    read_int_key(t, fp.index, "Filename_Parameters.index", 0, max_file_index);
    read_int_key(t, fp.snapshot_index, "Filename_Parameters.snapshot_index", 0, int32_max);

    auto& cp = s.Capture_Parameters;
    read_bool_key(t, cp.timestamp_toggle, "Capture_Parameters.timestamp_toggle");
    read_bool_key(t, cp.timestamp_std, "Capture_Parameters.timestamp_std");
    read_bool_key(t, cp.timestamp_adv, "Capture_Parameters.timestamp_adv");
    read_int_key(t, cp.save_options_16bit, "Capture_Parameters.save_options_16bit", 0, 3);
    read_int_key(t, cp.save_options_8bit, "Capture_Parameters.save_options_8bit", 0, 5);
    // Read without limits on purpose of the check further down, which replaces an unusable value
    // by 1 instead of keeping the preset one.
    read_int_key(t, cp.save_16bit_map, "Capture_Parameters.save_16bit_map");
    read_bool_key(t, cp.save_directory_toggle, "Capture_Parameters.save_directory_toggle");
    read_int_key(t, cp.save_directory_option, "Capture_Parameters.save_directory_option", 0, 1);
    read_int_key(t, cp.dslr_save, "Capture_Parameters.dslr_save", 0, 2);
    read_int_key(t, cp.run_duration_opt, "Capture_Parameters.run_duration_opt", 0, 3);
    read_int_key(t, cp.run_duration_frames, "Capture_Parameters.run_duration_frames", 0, int32_max);
    read_int_key(t, cp.run_duration_min, "Capture_Parameters.run_duration_min", 0, 500);
    read_int_key(t, cp.run_duration_sec, "Capture_Parameters.run_duration_sec", 0, 500);
    read_int_key(t, cp.run_duration_tlaps_intervals, "Capture_Parameters.run_duration_tlaps_intervals", 0, int32_max);
    read_int_key(t, cp.run_duration_tlaps_min, "Capture_Parameters.run_duration_tlaps_min", 0, 500);
    read_double_key(t, cp.run_duration_tlaps_sec, "Capture_Parameters.run_duration_tlaps_sec", 0.0, 59.0);
    read_int_key(t, cp.run_duration_tlaps_frames, "Capture_Parameters.run_duration_tlaps_frames", 0, int32_max);
    read_bool_key(t, cp.run_duration_tlaps_timer_stop, "Capture_Parameters.run_duration_tlaps_timer_stop");
    read_bool_key(t, cp.run_duration_tlaps_separate_files, "Capture_Parameters.run_duration_tlaps_separate_files");
    read_bool_key(t, cp.run_duration_tlaps_immediate_start, "Capture_Parameters.run_duration_tlaps_immediate_start");
    read_int_key(t, cp.bulb_time, "Capture_Parameters.bulb_time", 0, int32_max);
    read_int_key(t, cp.calibration_frame_format, "Capture_Parameters.calibration_frame_format", 0, 1);
    read_int_key(t, cp.snapshot_format, "Capture_Parameters.snapshot_format", 3, 5);

    read_string_key(t, s.Metadata_SER.camera_name, "Metadata_SER.camera_name");
    read_string_key(t, s.Metadata_SER.observer_name, "Metadata_SER.observer_name");
    read_string_key(t, s.Metadata_SER.telescope_name, "Metadata_SER.telescope_name");
    read_bool_key(t, s.Metadata_SER.ser_time_stamps, "Metadata_SER.ser_time_stamps");

    read_int_key(t, s.Metadata_FITS.file_extension, "Metadata_FITS.file_extension", 0, 2);
    read_int_key(t, s.Metadata_FITS.fits_colour_type, "Metadata_FITS.fits_colour_type", 0, 1);

    read_bool_key(t, monitor.primary_state, "Connection_Monitor.primary_state");
    read_bool_key(t, monitor.timeout_adaptive, "Connection_Monitor.timeout_adaptive");
    read_int_key(t, monitor.timeout_long, "Connection_Monitor.timeout_long", 1, int32_max);
    read_int_key(t, monitor.timeout_short, "Connection_Monitor.timeout_short", 1, int32_max);
    read_int_key_if(t, monitor.timeout_connection, "Connection_Monitor.timeout_connection", usable_camera_timeout);
    read_int_key(t, monitor.timeout_frame_count, "Connection_Monitor.timeout_frame_count", 1, int32_max);

    read_int_key(t, buffers.buffer_count, "v4l2_buffers.buffer_count", 1, 42);
    read_bool_key(t, buffers.buffer_save, "v4l2_buffers.buffer_save");

    auto& g = s.General;
    read_int_key_if(t, g.avi_frame_rate, "General.avi_frame_rate", usable_avi_rate);
    read_int_key(t, g.start_size_x, "General.start_size_x", 1, int32_max);
    read_int_key(t, g.start_size_y, "General.start_size_y", 1, int32_max);
    read_bool_key(t, g.start_maximised, "General.start_maximised");
    read_bool_key(t, g.start_size_auto, "General.start_size_auto");
    // The panes' sizes in pixels (window_geometry.h): the left one from the left edge, the
    // others negative from their own edge (positive in older files); no screen is wider.
    constexpr int32_t widest_pane = 8192;
    // Zero is refused, and both signs are allowed up to 8192: -300 and 300 pass, 0 and -9000 do
    // not. The lambda captures nothing, since widest_pane is a compile-time constant, and so
    // converts to the function pointer read_int_key_if takes.
    const auto usable_trailing_pane = [](int32_t v) { return v != 0 && v >= -widest_pane && v <= widest_pane; };
    read_int_key(t, g.ctrl_left_size, "General.ctrl_left_size", 1, widest_pane);
    read_int_key_if(t, g.ctrl_bottom_size, "General.ctrl_bottom_size", usable_trailing_pane);
    read_int_key_if(t, g.ctrl_right_size, "General.ctrl_right_size", usable_trailing_pane);
    read_bool_key(t, g.ctrl_left_minimised, "General.ctrl_left_minimised");
    read_bool_key(t, g.ctrl_right_minimised, "General.ctrl_right_minimised");
    read_bool_key(t, g.ctrl_bottom_minimised, "General.ctrl_bottom_minimised");

    bool flag;
    // Holds the indexes 1 to 16 without 6, which needs the fallback below. Each flag passes
    // through a local bool because read_bool_key wants a bool reference; starting it from the
    // present value keeps that value when the key is missing.
    static const std::pair<int, const char*> flag_keys[] = {
        {2, "General.qhy_mgs"}, {1, "General.zwo_msg"}, {3, "General.dfk_msg"}, {4, "General.roi_msg"},
        {7, "General.rgb24_msg"}, {5, "General.save_msg"}, {8, "General.dslr_auto_warning"},
        {9, "General.uvc_con_warning"}, {10, "General.picam_msg"}, {11, "General.deprecated_warning"},
        {15, "General.apple_silicon_warning"}, {16, "General.auto_stretch_message"}, {12, "General.cpu_warn"},
        {13, "General.equipment_profile"}, {14, "General.daylight_saving"}};
    for (const auto& [index, key] : flag_keys) {
        flag = flags[index];
        read_bool_key(t, flag, key);
        flags[index] = flag;
    }
    flag = flags[6];
    // What counts is whether the key is present, not whether it is readable. A file with only
    // roi_msg = false sets flags 4 and 6 to false; once megapixel_msg = true is there as well, 6
    // is true and 4 stays false. An unreadable megapixel_msg leaves flag 6 as it was and does not
    // fall back.
    if (t.get_optional<std::string>(megapixel_tip_key))
        read_bool_key(t, flag, megapixel_tip_key);
    else
        read_bool_key(t, flag, "General.roi_msg");
    flags[6] = flag;

    read_bool_key(t, s.Fits_Metadata.auto_populate, "Fits_Metadata.auto_populate");
    read_bool_key(t, s.Fits_Metadata.block_geographical_data, "Fits_Metadata.block_geographical_data");

    read_int_key(t, g.control_gl_pan_speed, "General.control_gl_pan_speed", 0, 3);
    read_bool_key(t, g.control_gl_pan_mode, "General.control_gl_pan_mode");
    read_bool_key(t, g.version_check, "General.version_check");
    read_string_key(t, g.version_service, "General.version_service");
    read_string_key(t, g.download_page, "General.download_page");
    read_string_key(t, g.donation_page, "General.donation_page");
    read_int_key(t, g.font_size, "General.font_size", 0, 3);
    read_bool_key(t, g.display_units, "General.display_units");

    read_int_key(t, s.Saturation_Markers.colour_red, "Saturation_Markers.colour_red", 0, 255);
    read_int_key(t, s.Saturation_Markers.colour_green, "Saturation_Markers.colour_green", 0, 255);
    read_int_key(t, s.Saturation_Markers.colour_blue, "Saturation_Markers.colour_blue", 0, 255);

    read_int_key(t, s.Reticle.colour_red, "Reticle.colour_red", 0, 255);
    read_int_key(t, s.Reticle.colour_green, "Reticle.colour_green", 0, 255);
    read_int_key(t, s.Reticle.colour_blue, "Reticle.colour_blue", 0, 255);
    read_int_key(t, s.Reticle.type, "Reticle.type", 0, 4);

    read_int_key(t, s.Previw_Screen.mouse_mode, "Previw_Screen.mouse_mode", 0, 2);
    // Micrometres; -1 (or 0) until the user gives the camera's.
    read_double_key(t, s.DSLR.pixel_size, "DSLR.pixel_size", -1.0, 100.0);

    // The reticle dialog and the preview expect 1 to 10 circles, and no radius below 0 draws
    // anything sensible: a stored value outside that is named and the one it had stays.
    read_int_key(t, s.Reticle_Custom.circle_count, "Reticle_Custom.circle_count", 1, 10);
    read_int_key(t, s.Reticle_Custom.crosshairs, "Reticle_Custom.crosshairs", 0, 2);
    read_int_key(t, s.Reticle_Custom.perimeter, "Reticle_Custom.perimeter", 0, 1);
    for (size_t i = 0; i < 10; ++i) {
        const std::string key = "Reticle_Custom.circle_" + std::to_string(i + 1) + "_radius";
        read_int_key(t, s.Reticle_Custom.radii.at(i), key, 0, int32_max);
    }

    // The cast covers both ends with one comparison: -1 becomes 4294967295 and is refused like 2
    // or more, while 0 and 1 pass. The value is reported before it is overwritten, so that the
    // message shows what the file held.
    if (static_cast<uint32_t>(cp.save_16bit_map) >= 2) {
        note_value_out_of_range("Capture_Parameters.save_16bit_map", std::to_string(cp.save_16bit_map));
        cp.save_16bit_map = 1;
    }

    read_bool_key(t, s.FirstRun.fix_timeouts_v2, "FirstRun.fix_timeouts_v2");
    // If the key is missing, the value the caller's object came with decides. This has to follow
    // the reading of the time-outs above, because it compares the stored numbers with those of a
    // freshly built settings object: were a default 10, a stored 5 would become 10 and a stored 30
    // would stay.
    if (s.FirstRun.fix_timeouts_v2) {
        // A file from before the longer time-outs: its shorter ones are raised to the present
        // defaults (longer ones the user chose stay), as the log line says.
        s.FirstRun.fix_timeouts_v2 = false;
        const Connection_Monitor_Settings defaults;
        monitor.timeout_long = std::max(monitor.timeout_long, defaults.timeout_long);
        monitor.timeout_short = std::max(monitor.timeout_short, defaults.timeout_short);
        monitor.timeout_connection = std::max(monitor.timeout_connection, defaults.timeout_connection);
        log_line("[HELPER] Increased connection monitor default timeouts.", Log_Level::info);
    }
    read_bool_key(t, s.FirstRun.startup_size, "FirstRun.startup_size");
    // Overrides the two start values read further up, so it has to come after them.
    if (s.FirstRun.startup_size) {
        g.start_maximised = true;
        g.start_size_auto = true;
    }
    problems.note(path);
    log_line("[HELPER] Successfully read the main configuration", Log_Level::info);
}

// Changes one key by reading the whole file, replacing the value and writing everything back, so
// the other settings in it survive. It does not pass exceptions on: false covers a missing file, a
// failed read or write and a write that was held back.
bool store_file_index(int32_t index)
{
    try {
        const std::string path = config_file(instance_base_name("orvantel_settings"));
        struct stat st {};
        // Without a main settings file nothing is written. A new file holding just the index would
        // be taken for a complete one at the next start, with the other keys missing.
        if (::stat(path.c_str(), &st) != 0)
            return false;
        pt::ptree tree = read_settings_tree(path);
        put_value(tree, "Filename_Parameters.index", index);
        return write_settings_tree(tree, path, false);
    } catch (const std::exception& e) {
        log_line(std::string("[HELPER] Unable to store the file index: ") + e.what(), Log_Level::error);
        return false;
    }
}

// Gives 0, the default size, for every kind of failure: no file, no key, a text that is no number
// or a number outside 0 to 3. It does not throw, so it can be used before the main settings are
// read.
int read_font_size_addition()
{
    try {
        errno = 0;
        const pt::ptree t = read_settings_tree(config_file("orvantel_settings"));
        const int value = t.get<int32_t>("General.font_size", classic_translator<int32_t>());
        // Small to Largest; any other number would make the fonts unreadable or the toolkit
        // refuse them (the main settings reader names the value in the start-up box).
        if (value < 0 || value > 3) {
            log_line("[INT] The stored font size " + std::to_string(value) + " is out of range, the default is used",
                     Log_Level::error);
            return 0;
        }
        log_line_value("[INIT] Got font size addition: ", value, Log_Level::info);
        return value;
    } catch (const std::exception& e) {
        log_line(std::string("[INT] Unable to discover user font size: ") + e.what(), Log_Level::error);
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// FITS metadata

namespace {

// XPIXSZ, YPIXSZ, FOCALLEN and APERTURE: numbers in the header.
bool fits_numeric_keyword(int32_t index) { return index == 4 || index == 5 || index == 7 || index == 8; }

// The whole text is one decimal number (blanks around it allowed), finite and greater than 0:
// "3.76um", "200abc" or "0x10" is no number the header can carry, and the FITS writer reads
// the value the same way.
bool positive_number(const std::string& text)
{
    const std::optional<double> value = number_text_value(text);
    // An infinity is greater than 0 too, so the comparison alone would let it through.
    return value && std::isfinite(*value) && *value > 0;
}

// A custom keyword name that would break the INI file (a line break, "=", a leading comment
// or section mark, blanks at the ends) is left out rather than written.
bool usable_custom_name(const std::string& name)
{
    // The test for an empty name has to come first, because front() and back() below are undefined
    // on an empty string.
    if (name.empty() || name.find_first_of("=\r\n") != std::string::npos)
        return false;
    if (name.front() == ';' || name.front() == '#' || name.front() == '[')
        return false;
    // The casts are needed because isspace is undefined for negative values, and where char is
    // signed the bytes of a non-ASCII letter are negative.
    return !std::isspace(static_cast<unsigned char>(name.front())) &&
           !std::isspace(static_cast<unsigned char>(name.back()));
}

// Keys under a section whose names may hold ".": addressed with a separator names never use.
pt::ptree::path_type literal_key(const std::string& name)
{
    // With the usual "." as separator a name such as "A.B" would become a key B inside a node A.
    // Below the keyword section that is one level more than an INI file has, and write_ini would
    // refuse the whole tree.
    return pt::ptree::path_type(name, '\0');
}

} // namespace

// Writes two files. The standard keywords and the comment come first, and a failure there is
// logged and thrown. The custom keywords follow in a file of their own, whose failures are
// swallowed, so a normal return speaks for the first file only.
void write_fits_metadata(Fits_Metadata_Settings& metadata)
{
    errno = 0;
    try {
        ensure_settings_folder();
        pt::ptree t;
        // Both limits are needed: keyword_count may be smaller than 13, and a larger one must not
        // run past the 13 names used here. read_fits_metadata uses the same bounds.
        for (int32_t i = 0; i < metadata.keyword_count && i < 13; ++i) {
            std::string& value = metadata.keyword_values[i];
            put_value(t, std::string("Keyword.") + fits_standard_keywords[i], value);
        }
        put_value(t, "Keyword.COMMENT", metadata.comment);
        if (write_settings_tree(t, config_file("orvantel_fits_metadata"), false))
            log_line("[HELPER] Successfully written the fits configuration", Log_Level::info);
    } catch (const std::exception& e) {
        log_settings_error("[HELPER] Error writing fits configuration: ", e, errno);
        throw;
    }

    if (metadata.custom_names.empty())
        return;
    pt::ptree section;
    for (size_t i = 0; i < metadata.custom_names.size(); ++i) {
        try {
            const std::string& name = metadata.custom_names[i];
            // Unset slots get their position in the name, "Not Set 0", "Not Set 3" and so on,
            // because put() replaces an existing key and equal names would fall together into one
            // entry. For the same reason two slots with the same custom name leave one entry with
            // the later value.
            if (name == fits_not_set)
                section.put(literal_key("Not Set " + std::to_string(i)), std::string("0"));
            else if (usable_custom_name(name))
                section.put(literal_key(name), metadata.custom_values.at(i));
        } catch (const std::exception&) {
            // A slot without a value is skipped; the others are still written.
        }
    }
    try {
        pt::ptree t;
        t.put_child("keyword", section);
        write_settings_tree(t, config_file("orvantel_fits_metadata_custom"), false);
    } catch (const std::exception&) {
        // The custom keywords are optional; the main file above is what the writer reports on.
    }
}

// Does not throw when a file is missing or unreadable. The tree then stays empty, each get() below
// returns fits_not_set, and the caller has a complete set of unset keywords.
void read_fits_metadata(Fits_Metadata_Settings& metadata)
{
    errno = 0;
    pt::ptree t;
    const std::string path = config_file("orvantel_fits_metadata");
    try {
        t = read_settings_tree(path);
    } catch (const std::exception& e) {
        log_settings_error("[HELPER] Error reading fits configuration: ", e, errno);
    }
    Value_Problems problems;
    for (int32_t i = 0; i < metadata.keyword_count && i < 13; ++i) {
        const std::string key = std::string("Keyword.") + fits_standard_keywords[i];
        std::string value = t.get<std::string>(key, fits_not_set);
        // A header keyword holds plain ASCII, and the pixel sizes, focal length and aperture
        // a number greater than 0: anything else a hand-edited file holds is named and not used.
        if (value != fits_not_set && !value.empty()) {
            // Accepts the bytes 0x20 to 0x7e, so a tab or a UTF-8 "ü", which is two bytes above
            // 0x7f, is refused. Without the cast those two would be negative where char is signed.
            // Unset and empty values skip the tests, so they are not reported as wrong.
            const bool ascii = std::all_of(value.begin(), value.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
            });
            if (!ascii) {
                problems.add(key, value, "holds characters a FITS header cannot carry (plain ASCII only)");
                value = fits_not_set;
            } else if (fits_numeric_keyword(i) && !positive_number(value)) {
                problems.add(key, value, "is not a number greater than 0");
                value = fits_not_set;
            }
        }
        metadata.keyword_values[i] = value;
    }
    metadata.comment = t.get<std::string>("Keyword.COMMENT", fits_not_set);
    problems.note(path);

    try {
        const pt::ptree custom = read_settings_tree(config_file("orvantel_fits_metadata_custom"));
        const auto section = custom.get_child_optional("keyword");
        if (!section)
            return;
        // Walks the children directly and so takes each name literally, dots included, which
        // matches the way literal_key stored them. Name and value are appended in the same step,
        // so the two lists share their indexes.
        for (const auto& [name, node] : *section) {
            metadata.custom_names.push_back(name);
            metadata.custom_values.push_back(node.data());
        }
    } catch (const std::exception&) {
        // No custom keywords.
    }
}

// ---------------------------------------------------------------------------------------------
// Disk space

namespace {

// Counts in units of 2^30 bytes and rounds half up to two decimals by adding 0.5 before the cut to
// a whole number. 1234567890 bytes are about 1.1498, times 100 plus 0.5 gives 115.48, cut to 115,
// so the result is 1.15.
double rounded_gib(uintmax_t bytes)
{
    const double gib = static_cast<double>(bytes) * std::ldexp(1.0, -30);
    return static_cast<int32_t>(gib * 100.0 + 0.5) / 100.0;
}

bool query_space(const std::string& path, boost::filesystem::space_info& info)
{
    boost::system::error_code error;
    // The overload with an error_code reports a missing path or an unplugged drive as a value and
    // not as an exception, so the callers can show a placeholder instead.
    info = boost::filesystem::space(path, error);
    if (error) {
        log_line("Error getting file system size: " + error.message(), Log_Level::error);
        return false;
    }
    return true;
}

} // namespace

std::string disk_space_text(int32_t kind, const std::string& path)
{
    boost::filesystem::space_info info{};
    if (!query_space(path, info))
        return "ERROR";
    return space_text(kind, info.capacity, info.available);
}

// A kind of 2 gives the available space, 0 the capacity and any other number the used space. Used
// is capacity minus available, so blocks the file system reserves for the administrator count as
// used. The subtraction is unsigned, so available must not exceed capacity.
std::string space_text(int32_t kind, uintmax_t capacity, uintmax_t available)
{
    double value;
    if (kind == 2)
        value = rounded_gib(available);
    else if (kind == 0)
        value = rounded_gib(capacity);
    else
        value = rounded_gib(capacity - available);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    std::string text = buffer;
    // "%f" writes six decimals, and the trailing zeros go first, then a point left bare. 1.5 runs
    // from "1.500000" to "1.5", and 100 from "100.000000" through "100." to "100"; the point stops
    // the loop before it reaches the zeros of the number itself.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + " GB";
}

void disk_space_values(const std::string& path, double& available, double& capacity, double& used)
{
    boost::filesystem::space_info info{};
    if (!query_space(path, info)) {
        // A failed query is signalled by -9999.9 in all three values, so a caller has to test for
        // it before calculating with them.
        available = capacity = used = -9999.9;
        return;
    }
    available = rounded_gib(info.available);
    capacity = rounded_gib(info.capacity);
    // Taken from the bytes and rounded on its own, so the shown numbers may miss each other by
    // 0.01: with 2.008 in total and 1.004 each available and used, they read 2.01, 1.00 and 1.00.
    used = rounded_gib(info.capacity - info.available);
}

} // namespace Orvantel
