/*
 * Keeps a tree of keys and typed values in one SQLite database under fs::systemRoot(), shared by
 * all threads through a single process-wide Registry guarded by a mutex. Each public call goes
 * through withKey(), which takes the lock, opens the database on first use and resolves the
 * caller's Key to a row id. Writes run inside inTransaction(), so a failure rolls back. Handles
 * are numbers mapped to row ids in memory, while the four roots are fixed and need no opening. The
 * typed helpers at the end open or create a key, read or write one value, then close the key.
 */
#include "platform/registry/registry.h"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/fs/fs.h"

namespace vexa::reg {
namespace {

// Writers of other processes are waited for this long before a call gives up.
constexpr int kBusyTimeoutMs = 60000;
// Stands for an absent row: root ids are 1 to 4, and ids assigned on insert are positive.
constexpr int64_t kNoKey = 0;

// Keys form a tree under four fixed root rows; values keep their creation order through their
// row id. Names are unique per parent without regard to ASCII case and keep the case they were
// created with.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    UNIQUE(parent, name COLLATE NOCASE));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, name COLLATE NOCASE));
INSERT OR IGNORE INTO keys VALUES
    (1, 0, 'HKEY_CLASSES_ROOT'), (2, 0, 'HKEY_CURRENT_USER'),
    (3, 0, 'HKEY_LOCAL_MACHINE'), (4, 0, 'HKEY_DYN_DATA');
)";

// Ties each fixed handle to its row id, its full name and the short form that rootByName also
// accepts.
struct RootInfo {
    Key handle;
    int64_t id;
    const char* name;
    const char* shortName;
};
constexpr std::array<RootInfo, 4> kRoots{{
    {kClassesRoot, 1, "HKEY_CLASSES_ROOT", "HKCR"},
    {kCurrentUser, 2, "HKEY_CURRENT_USER", "HKCU"},
    {kLocalMachine, 3, "HKEY_LOCAL_MACHINE", "HKLM"},
    {kDynData, 4, "HKEY_DYN_DATA", "HKDD"},
}};

bool sameNameIgnoringCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Splits on backslashes and drops empty pieces, so "\A\\B\" gives A and B. An empty path gives no
// parts, which leaves walk and createPath at their starting key.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Uses <= so that the last part is kept when the path does not end in a backslash; start steps
    // one past size() to end the loop.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// One prepared statement; SQLite errors other than "done" and "row" become kErrorBadDatabase.
class Statement {
  public:
    // A failed prepare leaves stmt_ null. bind then does nothing and step answers SQLITE_ERROR, so
    // callers see the failure once, at step.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int index, int64_t v) {
        if (stmt_) sqlite3_bind_int64(stmt_, index, v);
        return *this;
    }
    Statement& bind(int index, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may end before step runs.
        if (stmt_) sqlite3_bind_text(stmt_, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int index, const void* data, uint32_t size) {
        // A zero-size blob still gets a real pointer, because a null pointer would bind SQL NULL,
        // which the NOT NULL data column rejects.
        static const uint8_t kEmpty = 0;
        if (stmt_)
            sqlite3_bind_blob(stmt_, index, size ? data : &kEmpty, int(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE, or another code on failure.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Meaningful only after step returned SQLITE_ROW.
    int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // Uses the byte count, so an embedded NUL does not cut the text short.
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    std::vector<uint8_t> blob(int column) {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_, column))
                 : std::vector<uint8_t>();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// For statements that return no rows: anything other than SQLITE_DONE, including a row, counts as
// failure.
Status stepDone(Statement& s) {
    return s.step() == SQLITE_DONE ? kSuccess : kErrorBadDatabase;
}

// The database of the process and the handles opened on it. Every public call holds the lock.
class Registry {
  public:
    std::mutex lock;

    // The schema is applied under BEGIN IMMEDIATE, so two processes opening a new file at once
    // create it one after the other. WAL lets readers go on while one process writes.
    Status open() {
        // Later calls reuse the connection; only the first call, or the first after close() or a
        // fork, does the work below.
        if (db_) return kSuccess;
        std::error_code ec;
        std::filesystem::path root = fs::systemRoot();
        // The error is ignored here; a missing directory shows up as the open failing.
        std::filesystem::create_directories(root, ec);
        // An existing file is only ever opened; a damaged one is reported, never replaced.
        if (sqlite3_open_v2((root / "registry.db").c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(db_, kBusyTimeoutMs) != SQLITE_OK ||
            !exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") ||
            !exec("BEGIN IMMEDIATE") || !exec(kSchema) || !exec("COMMIT")) {
            // Clearing the handles means handles from a failed or closed database answer
            // kErrorInvalidHandle.
            close();
            return kErrorBadDatabase;
        }
        return kSuccess;
    }

    void close() {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        handles_.clear();
    }

    // After fork the child must not use the parent's connection: it is dropped unclosed (closing
    // it would disturb the parent's locks) and the child opens its own.
    void abandonAfterFork() { db_ = nullptr; }

    sqlite3* db() { return db_; }
    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Resolves a handle to its key row: roots are fixed, others must still exist.
    Status keyId(Key key, int64_t* id) {
        for (const RootInfo& root : kRoots) {
            if (root.handle == key) {
                *id = root.id;
                return kSuccess;
            }
        }
        auto it = handles_.find(key);
        if (it == handles_.end()) return kErrorInvalidHandle;
        Statement s(db_, "SELECT 1 FROM keys WHERE id = ?");
        int rc = s.bind(1, it->second).step();
        if (rc == SQLITE_DONE) return kErrorKeyDeleted;
        if (rc != SQLITE_ROW) return kErrorBadDatabase;
        *id = it->second;
        return kSuccess;
    }

    // Handles go 0x1000, 0x1004, 0x1008 and so on; close() does not reset the counter, so a closed
    // number is not handed out again in this process.
    Key newHandle(int64_t id) {
        Key handle = nextHandle_;
        nextHandle_ += 4;
        handles_[handle] = id;
        return handle;
    }

    bool closeHandle(Key key) { return handles_.erase(key) == 1; }

    // The child row of `parent` named `name`, kNoKey when absent, nullopt on a database error.
    std::optional<int64_t> child(int64_t parent, const std::string& name) {
        // COLLATE NOCASE matches the table's uniqueness rule, so "software" finds a key created as
        // "Software".
        Statement s(db_, "SELECT id FROM keys WHERE parent = ? AND name = ? COLLATE NOCASE");
        int rc = s.bind(1, parent).bind(2, name).step();
        if (rc == SQLITE_ROW) return s.integer(0);
        if (rc == SQLITE_DONE) return kNoKey;
        return std::nullopt;
    }

    // Stops with kErrorFileNotFound at the first missing part and creates nothing.
    Status walk(int64_t from, const std::string& path, int64_t* out) {
        int64_t id = from;
        for (const std::string& part : splitPath(path)) {
            std::optional<int64_t> next = child(id, part);
            if (!next) return kErrorBadDatabase;
            if (*next == kNoKey) return kErrorFileNotFound;
            id = *next;
        }
        *out = id;
        return kSuccess;
    }

  private:
    sqlite3* db_ = nullptr;
    std::map<Key, int64_t> handles_;
    Key nextHandle_ = 0x1000;
};

// Created once and never deleted.
Registry& registry() {
    static Registry* r = [] {
        auto* created = new Registry;
        // The fork handlers hold the lock across fork, so no thread is inside a call when memory
        // is copied. In the child the connection is dropped and the lock released, and the next
        // call opens a fresh connection.
        pthread_atfork([] { registry().lock.lock(); }, [] { registry().lock.unlock(); },
                       [] {
                           registry().abandonAfterFork();
                           registry().lock.unlock();
                       });
        return created;
    }();
    return *r;
}

// Runs `body` under the process lock with the database open and `key` resolved.
template <typename Body>
Status withKey(Key key, Body body) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Opening here means the first call of any kind creates the database.
    if (Status st = r.open(); st != kSuccess) return st;
    int64_t id = 0;
    if (Status st = r.keyId(key, &id); st != kSuccess) return st;
    return body(r, id);
}

// Runs `body` inside one write transaction, committed only when it succeeds.
template <typename Body>
Status inTransaction(Registry& r, Body body) {
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to kBusyTimeoutMs for other
    // processes, so body reads and writes with no writer in between.
    if (!r.exec("BEGIN IMMEDIATE")) return kErrorBadDatabase;
    Status st = body();
    if (st == kSuccess && !r.exec("COMMIT")) st = kErrorBadDatabase;
    // Also rolls back when COMMIT itself fails, so no transaction is left open for the next call.
    if (st != kSuccess) r.exec("ROLLBACK");
    return st;
}

// Reports kCreatedNewKey if any part had to be inserted. For "A\B" with A present and B absent,
// only B is inserted under A, and the result is kCreatedNewKey. An empty path gives the starting
// key itself, reported as existing.
Status createPath(Registry& r, int64_t from, const std::string& path, int64_t* out,
                  Disposition* disposition) {
    int64_t id = from;
    Disposition result = kOpenedExistingKey;
    for (const std::string& part : splitPath(path)) {
        std::optional<int64_t> next = r.child(id, part);
        if (!next) return kErrorBadDatabase;
        if (*next == kNoKey) {
            Statement insert(r.db(), "INSERT INTO keys(parent, name) VALUES(?, ?)");
            if (stepDone(insert.bind(1, id).bind(2, part)) != kSuccess) return kErrorBadDatabase;
            // The new row's id becomes the parent for the next part.
            next = sqlite3_last_insert_rowid(r.db());
            result = kCreatedNewKey;
        }
        id = *next;
    }
    *out = id;
    if (disposition) *disposition = result;
    return kSuccess;
}

// The recursive query collects the key and every descendant. Values are deleted first, then the
// keys, both inside the caller's transaction.
Status deleteSubtree(Registry& r, int64_t id) {
    static constexpr const char* kSubtree =
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL "
        "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) ";
    Statement values(r.db(), (std::string(kSubtree) + "DELETE FROM vals WHERE key IN sub").c_str());
    if (stepDone(values.bind(1, id)) != kSuccess) return kErrorBadDatabase;
    Statement keys(r.db(), (std::string(kSubtree) + "DELETE FROM keys WHERE id IN sub").c_str());
    return stepDone(keys.bind(1, id));
}

bool isRootId(int64_t id) {
    for (const RootInfo& root : kRoots) {
        if (root.id == id) return true;
    }
    return false;
}

}  // namespace

// Accepts full and short names in any case, so "hkcu" gives kCurrentUser. An unknown name answers
// 0.
Key rootByName(const std::string& name) {
    for (const RootInfo& root : kRoots) {
        if (sameNameIgnoringCase(name, root.name) || sameNameIgnoringCase(name, root.shortName)) {
            return root.handle;
        }
    }
    return 0;
}

Status openKey(Key parent, const std::string& subKey, Key* out) {
    if (!out) return kErrorInvalidParameter;
    return withKey(parent, [&](Registry& r, int64_t id) -> Status {
        int64_t found = 0;
        Status st = r.walk(id, subKey, &found);
        // Each successful open makes a new handle, even for a key that is already open, and each
        // handle needs its own closeKey.
        if (st == kSuccess) *out = r.newHandle(found);
        return st;
    });
}

Status createKey(Key parent, const std::string& subKey, Key* out, Disposition* disposition) {
    if (!out) return kErrorInvalidParameter;
    return withKey(parent, [&](Registry& r, int64_t id) -> Status {
        int64_t created = 0;
        // Keys inserted before a failing part are rolled back together with it.
        Status st = inTransaction(
            r, [&]() -> Status { return createPath(r, id, subKey, &created, disposition); });
        if (st == kSuccess) *out = r.newHandle(created);
        return st;
    });
}

Status closeKey(Key key) {
    // Root handles are never in the map, so closing one succeeds without taking the lock.
    for (const RootInfo& root : kRoots) {
        if (root.handle == key) return kSuccess;
    }
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return r.closeHandle(key) ? kSuccess : kErrorInvalidHandle;
}

Status queryValue(Key key, const std::string& name, uint32_t* type, void* data, uint32_t* size) {
    // Without size there is no way to learn the buffer's length.
    if (data && !size) return kErrorInvalidParameter;
    return withKey(key, [&](Registry& r, int64_t id) -> Status {
        Statement s(r.db(),
                    "SELECT type, data FROM vals WHERE key = ? AND name = ? COLLATE NOCASE");
        int rc = s.bind(1, id).bind(2, name).step();
        if (rc == SQLITE_DONE) return kErrorFileNotFound;
        if (rc != SQLITE_ROW) return kErrorBadDatabase;
        std::vector<uint8_t> bytes = s.blob(1);
        if (type) *type = uint32_t(s.integer(0));
        // Without size, only the type was asked for.
        if (!size) return kSuccess;
        // available is read before *size is overwritten with the stored length. For example, 4
        // bytes available for a 6-byte value returns kErrorMoreData with *size set to 6.
        uint32_t available = *size;
        *size = uint32_t(bytes.size());
        if (!data) return kSuccess;
        // A short buffer is left as it was: callers rely on a failed read changing nothing.
        if (available < bytes.size()) return kErrorMoreData;
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        return kSuccess;
    });
}

Status setValue(Key key, const std::string& name, uint32_t type, const void* data, uint32_t size) {
    // A null pointer is accepted only with size 0, which stores an empty blob.
    if (!data && size) return kErrorInvalidParameter;
    return withKey(key, [&](Registry& r, int64_t id) -> Status {
        return inTransaction(r, [&]() -> Status {
            // An existing value keeps its place in the creation order and the case of its name.
            Statement update(r.db(),
                             "UPDATE vals SET type = ?, data = ? WHERE key = ? AND name = ? "
                             "COLLATE NOCASE");
            if (stepDone(update.bind(1, type).bindBlob(2, data, size).bind(3, id).bind(4, name)) !=
                kSuccess) {
                return kErrorBadDatabase;
            }
            // A change count above zero means the name existed. Otherwise the value is inserted
            // with the next row id, which puts it last in enumValue's order.
            if (sqlite3_changes(r.db()) > 0) return kSuccess;
            Statement insert(r.db(), "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)");
            return stepDone(insert.bind(1, id).bind(2, name).bind(3, type).bindBlob(4, data, size));
        });
    });
}

Status deleteValue(Key key, const std::string& name) {
    return withKey(key, [&](Registry& r, int64_t id) -> Status {
        Statement s(r.db(), "DELETE FROM vals WHERE key = ? AND name = ? COLLATE NOCASE");
        if (stepDone(s.bind(1, id).bind(2, name)) != kSuccess) return kErrorBadDatabase;
        // Deleting an absent name is reported as kErrorFileNotFound rather than accepted.
        return sqlite3_changes(r.db()) > 0 ? kSuccess : kErrorFileNotFound;
    });
}

Status deleteKey(Key parent, const std::string& subKey) {
    return withKey(parent, [&](Registry& r, int64_t id) -> Status {
        return inTransaction(r, [&]() -> Status {
            int64_t target = 0;
            if (Status st = r.walk(id, subKey, &target); st != kSuccess) return st;
            // An empty subKey walks to the starting key itself, so deleting a root through an
            // empty path is refused here.
            if (isRootId(target)) return kErrorAccessDenied;
            return deleteSubtree(r, target);
        });
    });
}

// Index counts from 0 in sorted order, and one past the last child answers kErrorNoMoreItems.
Status enumKey(Key key, uint32_t index, std::string* name) {
    if (!name) return kErrorInvalidParameter;
    return withKey(key, [&](Registry& r, int64_t id) -> Status {
        // upper() folds ASCII only, which gives the order of the system's own upper-case
        // comparison ("_" after "Z").
        Statement s(r.db(),
                    "SELECT name FROM keys WHERE parent = ? ORDER BY upper(name), name "
                    "LIMIT 1 OFFSET ?");
        // Each index runs a fresh query, so keys added or removed between calls shift the
        // positions.
        int rc = s.bind(1, id).bind(2, int64_t(index)).step();
        if (rc == SQLITE_DONE) return kErrorNoMoreItems;
        if (rc != SQLITE_ROW) return kErrorBadDatabase;
        *name = s.text(0);
        return kSuccess;
    });
}

Status enumValue(Key key, uint32_t index, std::string* name, uint32_t* type,
                 std::vector<uint8_t>* data) {
    if (!name) return kErrorInvalidParameter;
    return withKey(key, [&](Registry& r, int64_t id) -> Status {
        // Ordered by row id; because setValue updates in place, a rewritten value keeps its
        // position.
        Statement s(r.db(),
                    "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
        int rc = s.bind(1, id).bind(2, int64_t(index)).step();
        if (rc == SQLITE_DONE) return kErrorNoMoreItems;
        if (rc != SQLITE_ROW) return kErrorBadDatabase;
        *name = s.text(0);
        if (type) *type = uint32_t(s.integer(1));
        if (data) *data = s.blob(2);
        return kSuccess;
    });
}

namespace {

// Reads one value of an expected type from root\path.
Status readTyped(Key root, const std::string& path, const std::string& name, uint32_t wanted,
                 std::vector<uint8_t>* bytes) {
    Key key = 0;
    if (Status st = openKey(root, path, &key); st != kSuccess) return st;
    uint32_t type = 0, size = 0;
    // The first call asks only for type and size; the second fills a buffer of exactly that size.
    Status st = queryValue(key, name, &type, nullptr, &size);
    if (st == kSuccess && type != wanted) st = kErrorUnsupportedType;
    if (st == kSuccess) {
        bytes->resize(size);
        st = queryValue(key, name, &type, bytes->data(), &size);
        // Trims the buffer to the size the second call reports, since the lock is released between
        // the two calls.
        bytes->resize(size);
    }
    // Reached on every path once the open succeeded, so the handle is always released.
    closeKey(key);
    return st;
}

Status writeTyped(Key root, const std::string& path, const std::string& name, uint32_t type,
                  const void* data, uint32_t size) {
    Key key = 0;
    // Any missing keys along the path are created rather than reported.
    if (Status st = createKey(root, path, &key); st != kSuccess) return st;
    Status st = setValue(key, name, type, data, size);
    closeKey(key);
    return st;
}

}  // namespace

Status readString(Key root, const std::string& path, const std::string& name, std::string* out) {
    std::vector<uint8_t> bytes;
    Status st = readTyped(root, path, name, kRegSz, &bytes);
    if (st != kSuccess) return st;
    // Texts are used up to their first NUL, whether or not one was stored.
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    out->assign(bytes.begin(), end);
    return kSuccess;
}

Status readDword(Key root, const std::string& path, const std::string& name, uint32_t* out) {
    std::vector<uint8_t> bytes;
    Status st = readTyped(root, path, name, kRegDword, &bytes);
    if (st != kSuccess) return st;
    // Any size other than four bytes is treated as the wrong type.
    if (bytes.size() != sizeof(uint32_t)) return kErrorUnsupportedType;
    std::memcpy(out, bytes.data(), sizeof(uint32_t));
    return kSuccess;
}

Status writeString(Key root, const std::string& path, const std::string& name,
                   const std::string& value) {
    // size + 1 includes the NUL from c_str(), so "abc" is stored as 4 bytes.
    return writeTyped(root, path, name, kRegSz, value.c_str(), uint32_t(value.size() + 1));
}

Status writeDword(Key root, const std::string& path, const std::string& name, uint32_t value) {
    return writeTyped(root, path, name, kRegDword, &value, sizeof(value));
}

void closeDatabase() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Every handle ends with the connection; the next call reopens the database.
    r.close();
}

}  // namespace vexa::reg
