/*
 * Builds the SQLite catalogue: build_catalogue creates the tables in a ".part" file, load fills
 * them from the CSV files, and the indexes follow before the commit. split_csv and is_number_text
 * serve load, which checks a row's fields before inserting it. A failure while the tables are
 * being built is thrown up to the catch block of build_catalogue, which deletes the partial file
 * and passes the error on. The output path is touched only by the final rename, after the
 * connection has closed.
 */
#include "astro/catalogue_builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>

namespace Orvantel_ADV {
namespace {

using Db = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// One CSV record (RFC 4180 quoting, no line breaks inside fields).
std::vector<std::string> split_csv(const std::string& line) {
    // Starts with one empty field, and each comma outside quotes opens another, so a trailing
    // comma gives an empty last field. For example a,"b ""c"", d" gives two fields: a and b "c",
    // d.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            // A carriage return outside quotes is dropped, because getline leaves it on the lines
            // of a CRLF file and it would end up in the last column.
            fields.back() += c;
        }
    }
    return fields;
}

// stod stops at the first character it can't use, so the whole text must have been consumed:
// "12.5x" uses 4 of 5 characters and is refused. Empty text makes stod throw and is refused too.
bool is_number_text(const std::string& text) {
    std::size_t used = 0;
    try {
        std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied before being freed.
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("Catalogue statement failed: " + text + " in: " + sql);
    }
}

// Loads a CSV file whose header names the table's columns, in order. The numbers are kept as
// the CSV writes them (text columns): every search hands its rows over as text, and a real
// column would be printed back to text for every row found. An empty number is NULL; a
// number that does not read as one stops the build.
int load(sqlite3* db, const std::string& path, const std::string& table, std::size_t columns,
         const std::vector<std::size_t>& numeric) {
    if (path.empty()) return 0;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Cannot read " + path);
    std::string line;
    std::getline(in, line);  // header
    std::string marks;
    // Two columns give "?,?". The insert names no columns, so the CSV order must match the CREATE
    // TABLE statement.
    for (std::size_t i = 0; i < columns; ++i) marks += i ? ",?" : "?";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (" + marks + ")").c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("Catalogue insert failed: ") + sqlite3_errmsg(db));
    // Finalized on every way out, throws included; sqlite3_close refuses a connection that still
    // has open statements.
    Statement st(raw, sqlite3_finalize);
    int rows = 0, number = 1;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        const auto fields = split_csv(line);
        if (fields.size() != columns)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": expected " + std::to_string(columns) +
                                     " fields, found " + std::to_string(fields.size()));
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(raw);
        for (std::size_t i = 0; i < columns; ++i) {
            const bool is_number = std::find(numeric.begin(), numeric.end(), i) != numeric.end();
            // An empty ra or dec becomes NULL and then fails the column's NOT NULL rule at the
            // step below, while an empty V is stored.
            if (is_number && fields[i].empty())
                sqlite3_bind_null(raw, static_cast<int>(i + 1));
            else if (is_number && !is_number_text(fields[i]))
                throw std::runtime_error(path + ":" + std::to_string(number) + ": not a number: " + fields[i]);
            else
                sqlite3_bind_text(raw, static_cast<int>(i + 1), fields[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(raw) != SQLITE_DONE)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + sqlite3_errmsg(db));
        ++rows;
    }
    return rows;
}

}  // namespace

int build_catalogue(const Catalogue_Sources& sources, const std::string& output_path) {
    const std::string temporary = output_path + ".part";
    // A part file left by an interrupted build already has the tables, and CREATE TABLE would fail
    // on it.
    std::remove(temporary.c_str());
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(raw);
        throw std::runtime_error("Cannot create " + temporary);
    }
    int objects = 0;
    try {
        // Declared inside the try block so that the connection is closed before the handler
        // removes the file, or before the rename.
        Db db(raw, sqlite3_close);
        // No rollback journal is needed, since a failed build is deleted whole.
        exec(db.get(), "PRAGMA journal_mode=OFF");
        exec(db.get(), "BEGIN");
        exec(db.get(),
             "CREATE TABLE 'Orv-Objects-v1.4' (cat TEXT NOT NULL, id TEXT NOT NULL, desc TEXT, ra TEXT NOT NULL, "
             "dec TEXT NOT NULL, V TEXT, n1 TEXT, n2 TEXT, n3 TEXT, n4 TEXT, n5 TEXT, n6 TEXT, search_data TEXT)");
        for (const char* stars : {"'Orv-HD-Stars'", "'Orv-HIP-Stars'"})
            exec(db.get(), std::string("CREATE TABLE ") + stars +
                               " (cat TEXT NOT NULL, id TEXT NOT NULL, desc TEXT, ra TEXT NOT NULL, dec TEXT NOT "
                               "NULL, V TEXT)");
        exec(db.get(), "CREATE TABLE 'Orv-Constellations-v1.0' (abbr TEXT NOT NULL, constellation TEXT NOT NULL)");
        // Column numbers count from 0: 3, 4 and 5 are ra, dec and V.
        objects = load(db.get(), sources.objects_csv, "'Orv-Objects-v1.4'", 13, {3, 4, 5});
        load(db.get(), sources.constellations_csv, "'Orv-Constellations-v1.0'", 2, {});
        load(db.get(), sources.hd_stars_csv, "'Orv-HD-Stars'", 6, {3, 4, 5});
        load(db.get(), sources.hip_stars_csv, "'Orv-HIP-Stars'", 6, {3, 4, 5});
        // The searches compare identifiers and catalogue names without regard to case.
        exec(db.get(), "CREATE INDEX objects_id ON 'Orv-Objects-v1.4' (id COLLATE NOCASE)");
        exec(db.get(), "CREATE INDEX objects_cat ON 'Orv-Objects-v1.4' (cat COLLATE NOCASE)");
        // This index compares by exact case, unlike the NOCASE ones.
        exec(db.get(), "CREATE INDEX objects_cat_id ON 'Orv-Objects-v1.4' (id, cat)");
        exec(db.get(), "CREATE INDEX hd_id ON 'Orv-HD-Stars' (id COLLATE NOCASE)");
        exec(db.get(), "CREATE INDEX hip_id ON 'Orv-HIP-Stars' (id COLLATE NOCASE)");
        exec(db.get(), "COMMIT");
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (std::rename(temporary.c_str(), output_path.c_str()) != 0)
        throw std::runtime_error("Cannot move " + temporary + " to " + output_path);
    return objects;
}

}  // namespace Orvantel_ADV
