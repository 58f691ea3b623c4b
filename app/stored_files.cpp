/*
 * Reads small per-user files under strict conditions, turns INI text into a property tree while
 * collecting a problem for every line it has to skip, and remembers which files could not be read.
 * Reading reports trouble through the returned state and problem text instead of throwing. The
 * problem texts are sentence tails that begin with a verb, so a caller can put the path or line in
 * front. The list of unreadable files is shared by the whole process and guarded by one mutex; an
 * entry stays until it is forgotten, even after it has been handed out for display.
 */
#include "stored_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace Orvantel {

namespace pt = boost::property_tree;

namespace {

// Returns an empty string for a regular file owned by the real user ID. The type is tested before
// the owner, so a folder of another user is reported as a folder. The link case can only arise
// from lstat, since stat and fstat never describe a link itself.
std::string kind_problem(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a file";
    if (S_ISFIFO(st.st_mode))
        return "is a named pipe (FIFO), not a file";
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link; only a plain file is used";
    if (!S_ISREG(st.st_mode))
        return "is a device or socket, not a file";
    if (st.st_uid != ::getuid())
        return "belongs to another user";
    return {};
}

std::string size_problem(off_t size, size_t limit)
{
    return "is " + std::to_string(static_cast<long long>(size)) + " bytes long, too large to be a settings file of "
           "this program (at most " + std::to_string(limit) + ")";
}

// UTF-8 without control characters (a tab is text).
bool is_text(const std::string& line)
{
    // Each pass consumes one whole character. For example, C3 A9 has lead byte C3, so length is 2,
    // and A9 & C0 gives 80, which marks a valid continuation byte. C0, C1 and F5 upwards get
    // length 0 and are refused.
    for (size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > line.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80)
                return false;
        // Reading the second byte is within bounds here, because length is at least 2 and was
        // checked against the end of the line. E0 80 80 passes the continuation test but is
        // refused below, as 80 is less than A0.
        const auto second = static_cast<unsigned char>(line[i + 1]);
        // Overlong forms, UTF-16 halves and code points past U+10FFFF.
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second > 0x8F))
            return false;
        i += length;
    }
    return true;
}

// Strips blanks, tabs and carriage returns from both ends, which also lets lines ending in CR LF
// parse like plain ones. Text made only of these yields an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Must be held for every use of registry(), including while a reference to its vector or an entry
// is in use, because adding or erasing can move the entries.
std::mutex registry_lock;
struct Noted_File {
    Unreadable_File file;
    // Set once the entry has been handed out by take_unreported_files; the entry itself remains
    // and keeps marking its file as unreadable.
    bool reported = false;
};
std::vector<Noted_File>& registry()
{
    static std::vector<Noted_File> files;
    return files;
}

} // namespace

bool is_text_line(const std::string& line) { return is_text(line); }

// The outcome is absent, unusable or readable, and bytes is filled only for readable. The error
// field is set only when a system call failed, not when the kind or size of the file is refused.
Stored_File read_stored_file(const std::string& path, size_t limit)
{
    Stored_File result;
    // O_NOFOLLOW makes a link as the last path component fail with ELOOP, and O_NONBLOCK keeps the
    // open from waiting for a writer on a named pipe. The checks then use fstat on the descriptor,
    // so they judge the very file that is read even if the path is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        if (errno == ENOENT || errno == ENOTDIR) {
            result.state = Stored_File::State::absent;
            return result;
        }
        result.state = Stored_File::State::unusable;
        result.problem = errno == ELOOP ? "is a symbolic link; only a plain file is used"
                                        : "cannot be opened: " + std::string(std::strerror(errno));
        return result;
    }
    struct stat st {};
    // Unusable is assumed until every check has passed, so the failing branches only need to give
    // a reason.
    result.state = Stored_File::State::unusable;
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
        result.problem = "cannot be read: " + std::string(std::strerror(errno));
    } else if (std::string kind = kind_problem(st); !kind.empty()) {
        result.problem = kind;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        result.problem = size_problem(st.st_size, limit);
    } else {
        result.state = Stored_File::State::readable;
        // Read to the end even if the file grew meanwhile, but never past the limit.
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.error = errno;
                result.state = Stored_File::State::unusable;
                result.problem = "cannot be read: " + std::string(std::strerror(errno));
                result.bytes.clear();
                break;
            }
            if (n == 0)
                break;
            result.bytes.append(buffer, static_cast<size_t>(n));
            // The size from fstat may be outdated by now, so the limit is enforced again on what
            // was really read. A file of exactly limit bytes is accepted. The size reported here
            // is the amount read so far, which can be less than the file's full length.
            if (result.bytes.size() > limit) {
                result.state = Stored_File::State::unusable;
                result.problem = size_problem(static_cast<off_t>(result.bytes.size()), limit);
                result.bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

// Judges the path without opening it: lstat shows a link as a link, and an absent file is no
// problem. Permissions and size are not examined, so an empty result does not promise that
// read_stored_file will succeed.
std::string stored_file_problem(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::string()
                                                   : "cannot be read: " + std::string(std::strerror(errno));
    return kind_problem(st);
}

// More lenient than stored_file_problem: links are followed and a regular file of any owner is
// accepted, because the return for regular files comes before the owner test in kind_problem. An
// absent file counts as a problem here.
std::string user_file_problem(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "does not exist"
                                                   : "cannot be read: " + std::string(std::strerror(errno));
    if (S_ISREG(st.st_mode))
        return {};
    return kind_problem(st);
}

Settings_Text parse_settings_text(const std::string& text)
{
    Settings_Text out;
    // Points to where settings currently go: the top level before the first heading, then the
    // current section, or null after an unreadable heading.
    pt::ptree* section = &out.tree;
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++number;
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const std::string where = "line " + std::to_string(number);
        if (end == std::string::npos) {
            if (!trimmed(line).empty())
                out.problems.push_back(where + " is cut short");
            break;
        }
        // One trailing carriage return is removed first, since is_text refuses control characters.
        // The test comes before the comment test, so a comment line holding invalid bytes is
        // reported too.
        if (!is_text(!line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line)) {
            out.problems.push_back(where + " is not text");
            continue;
        }
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == ';' || content.front() == '#')
            continue;
        if (content.front() == '[') {
            const std::string name = content.back() == ']' ? trimmed(content.substr(1, content.size() - 2)) : "";
            if (name.empty()) {
                out.problems.push_back(where + " is not a section name");
                section = nullptr;   // its keys would land in the wrong section
                continue;
            }
            auto found = out.tree.find(name);
            // A heading that occurs again continues the existing section instead of adding a
            // second one with the same name.
            section = found != out.tree.not_found() ? &found->second
                                                    : &out.tree.push_back(pt::ptree::value_type(name, pt::ptree()))->second;
            continue;
        }
        // Only the first equals sign separates, so "a = b=c" gives key "a" with value "b=c". An
        // empty value is accepted, an empty key is not.
        const size_t equals = content.find('=');
        const std::string key = equals == std::string::npos ? std::string() : trimmed(content.substr(0, equals));
        if (key.empty()) {
            out.problems.push_back(where + " is not a setting");
            continue;
        }
        if (!section) {
            out.problems.push_back(where + " belongs to a section whose name cannot be read");
            continue;
        }
        // The first value wins, also when the repeat stands in a later block of the same section.
        if (section->find(key) != section->not_found()) {
            out.problems.push_back(where + " repeats the setting '" + key + "'");
            continue;
        }
        section->push_back(pt::ptree::value_type(key, pt::ptree(trimmed(content.substr(equals + 1)))));
        ++out.settings;
    }
    // A section without settings is no section (as the INI reader has it).
    for (auto it = out.tree.begin(); it != out.tree.end();)
        it = it->second.empty() && it->second.data().empty() ? out.tree.erase(it) : std::next(it);
    return out;
}

// Names at most three problems and counts the rest: five problems give three texts followed by "
// and 2 more lines could not be read". An empty list gives an empty string.
std::string settings_problems_summary(const std::vector<std::string>& problems)
{
    std::string text;
    const size_t shown = std::min<size_t>(problems.size(), 3);
    for (size_t i = 0; i < shown; ++i)
        text += (i ? "; " : "") + problems[i];
    if (problems.size() > shown)
        text += " and " + std::to_string(problems.size() - shown) + " more line" +
                (problems.size() - shown == 1 ? "" : "s") + " could not be read";
    return text;
}

// The first problem noted for a path is kept, and noting it again does not make it unreported.
// Paths are compared as plain strings, so callers must spell a file's path the same way each time.
void note_unreadable_file(const std::string& path, const std::string& problem)
{
    std::lock_guard guard(registry_lock);
    for (const Noted_File& noted : registry())
        if (noted.file.path == path)
            return;
    registry().push_back({{path, problem}, false});
}

bool is_kept_unreadable(const std::string& path)
{
    std::lock_guard guard(registry_lock);
    for (const Noted_File& noted : registry())
        if (noted.file.path == path)
            return true;
    return false;
}

// Hands out each entry once and returns copies, so the caller can show them without holding the
// lock.
std::vector<Unreadable_File> take_unreported_files()
{
    std::lock_guard guard(registry_lock);
    std::vector<Unreadable_File> files;
    for (Noted_File& noted : registry())
        if (!noted.reported) {
            noted.reported = true;
            files.push_back(noted.file);
        }
    return files;
}

std::string unreadable_files_text(const std::vector<Unreadable_File>& files)
{
    std::string text = files.size() == 1 ? "This file of your settings could not be read:\n\n"
                                         : "These files of your settings could not be read:\n\n";
    for (const Unreadable_File& file : files)
        text += file.path + "\n" + file.problem + ".\n\n";
    const bool one = files.size() == 1;
    text += "What could be read is used; everything else is at its default value. ";
    text += one ? "The file is left exactly as found and not written while Orvantel Zivizuv runs, so nothing in it is "
                  "lost. Correct, rename or remove it to have Orvantel Zivizuv make a new one."
                : "The files are left exactly as found and not written while Orvantel Zivizuv runs, so nothing in "
                  "them is lost. Correct, rename or remove them to have Orvantel Zivizuv make new ones.";
    return text;
}

// Ends the kept state of one path; if it is noted again later, it counts as new and is reported
// again. An unknown path changes nothing.
void forget_unreadable_file(const std::string& path)
{
    std::lock_guard guard(registry_lock);
    auto& files = registry();
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const Noted_File& noted) { return noted.file.path == path; }),
                files.end());
}

void forget_unreadable_files()
{
    std::lock_guard guard(registry_lock);
    registry().clear();
}

} // namespace Orvantel
