#include "astro/user_database.h"

#include "app/log.h"
#include "app/stored_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace Orvantel {

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Rows of the first column of a statement; false with `error` set when it fails.
bool first_column(sqlite3* handle, const std::string& statement, const std::string& bound,
                  std::vector<std::string>& rows, std::string& error)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, statement.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(handle);
        sqlite3_finalize(raw);
        return false;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    if (!bound.empty())
        sqlite3_bind_text(raw, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(raw, 0);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(handle);
        return false;
    }
    return true;
}

// The file's own kind and owner, and a private one made 0600: through a descriptor of the
// file itself, never through a name that could be swapped for a link.
std::string prepare_file(const std::string& path, bool private_file)
{
    const int created = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               private_file ? 0600 : 0644);
    if (created >= 0) {
        ::close(created);
        return {};
    }
    if (errno != EEXIST)
        return errno == ELOOP ? "is a symbolic link; only a plain file is used"
                              : "cannot be created: " + std::string(std::strerror(errno));
    if (std::string problem = stored_file_problem(path); !problem.empty())
        return problem;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? "is a symbolic link; only a plain file is used"
                              : "cannot be opened: " + std::string(std::strerror(errno));
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0)
        problem = "cannot be read: " + std::string(std::strerror(errno));
    else if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        problem = "is not a plain file of this user";
    else if (st.st_size == 0)
        // SQLite would take it for a new database and fill it: an empty file that was there
        // before (cut short, or emptied) is named and left as it is, as the settings files are.
        problem = "is empty (0 bytes), not a database";
    else if (private_file && (st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    return problem;
}

} // namespace

std::string database_layout_problem(sqlite3* handle, const std::vector<Table_Layout>& layouts)
{
    std::vector<std::string> rows;
    std::string error;
    // A damaged file is refused before anything reads or writes its tables.
    if (!first_column(handle, "PRAGMA quick_check(1)", "", rows, error))
        return "is not a database that can be read (" + error + ")";
    if (rows.empty() || rows.front() != "ok")
        return "is damaged (" + (rows.empty() ? std::string("no answer to the check") : rows.front()) + ")";

    // A view reads like a table but takes no row and no column of the program's own: the
    // stores would fail on their first change, long after the file was opened.
    std::vector<std::string> views;
    if (!first_column(handle, "SELECT name FROM sqlite_master WHERE type = 'view'", "", views, error))
        return "is not a database that can be read (" + error + ")";
    if (!views.empty())
        return "holds the view '" + views.front() + "', which is not one of this program's tables (it seems to be "
               "another program's database)";

    std::vector<std::string> tables;
    if (!first_column(handle, "SELECT name FROM sqlite_master WHERE type = 'table'", "", tables, error))
        return "is not a database that can be read (" + error + ")";
    for (const std::string& table : tables) {
        if (table.rfind("sqlite_", 0) == 0)
            continue;
        const auto layout = std::find_if(layouts.begin(), layouts.end(),
                                         [&](const Table_Layout& l) { return same_name(l.name, table); });
        if (layout == layouts.end())
            return "holds the table '" + table + "', which is not one of this program's (it seems to be another "
                   "program's database)";
        std::vector<std::string> columns;
        if (!first_column(handle, "SELECT name FROM pragma_table_info(?)", table, columns, error))
            return "is not a database that can be read (" + error + ")";
        for (const std::string& column : columns)
            if (std::none_of(layout->columns.begin(), layout->columns.end(),
                             [&](const std::string& c) { return same_name(c, column); }))
                return "has the column '" + column + "' in the table '" + table +
                       "', which this program does not use (the table is laid out differently)";
        for (size_t i = 0; i < layout->required && i < layout->columns.size(); ++i)
            if (std::none_of(columns.begin(), columns.end(),
                             [&](const std::string& c) { return same_name(c, layout->columns[i]); }))
                return "lacks the column '" + layout->columns[i] + "' in the table '" + table + "'";
    }
    return {};
}

sqlite3* open_user_database(const std::string& path, const std::vector<Table_Layout>& layouts, bool private_file,
                            const std::string& lost_use, int busy_timeout_ms)
{
    sqlite3* handle = nullptr;
    auto refuse = [&](const std::string& problem) -> sqlite3* {
        if (handle)
            sqlite3_close_v2(handle);
        note_unreadable_file(path, problem + "; " + lost_use);
        const std::string text = "The database " + path + " " + problem + ".\n\nIt is left as it is; " + lost_use + ".";
        log_line("[DATABASE_ENGINE] Database refused: " + path + " " + problem, Log_Level::error);
        throw User_Database_Error(text);
    };
    if (std::string problem = prepare_file(path, private_file); !problem.empty())
        return refuse(problem);
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK)
        return refuse("cannot be opened (" + std::string(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)) + ")");
    sqlite3_busy_timeout(handle, busy_timeout_ms);
    if (std::string problem = database_layout_problem(handle, layouts); !problem.empty())
        return refuse(problem);
    return handle;
}

} // namespace Orvantel
