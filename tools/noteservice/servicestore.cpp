/*
 * Keeps the service's accounts, sign-ins, categories, notes, attachments, feedback and splash
 * pictures in one SQLite database, on disk or in memory. A change to a category, note or
 * attachment takes the store's lock, checks owner, version and input, and then runs in one
 * transaction that draws a fresh version from a shared counter, stamps the account with it and
 * adjusts the used quota where bytes come or go. Objects are stored as JSON text, and the fields
 * the code searches or computes with have columns of their own, which are laid over the JSON on
 * reading. Metadata replies from a file bypass the lock through pooled read-only connections and
 * are produced piece by piece; an in-memory store builds them whole under the lock. open() must
 * succeed before anything else is called, and the metadata streams must end before the store does.
 */
#include "servicestore.h"
#include "contentchecksum.h"

#include "base/model/global_id.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace noteservice {

namespace {

// The count is not stored with the hashes, so a different value here would make every password
// already stored fail to verify.
constexpr int kHashRounds = 100000;
// 1 << 30 is 1073741824 bytes, or 1 GiB. It is written into the account's row at creation, so a
// new value leaves existing accounts as they are.
constexpr int64_t kDefaultTotalQuota = int64_t(1) << 30;
const QString kDefaultCategoryName = QStringLiteral("默认分类");

// Run at each open: IF NOT EXISTS and OR IGNORE leave existing tables and the version counter
// alone, so an edited column here does not reach a file that already has the table. Several
// INSERTs name no columns and rely on this column order. Ids are primary keys across all accounts,
// so an id used by one account is taken for the others. NOCASE makes "Ann" and "ann" one login.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO meta VALUES('version', 0);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE COLLATE NOCASE,
  salt BLOB NOT NULL, hash BLOB NOT NULL, nickname TEXT NOT NULL, vip INTEGER NOT NULL,
  used_quota INTEGER NOT NULL, total_quota INTEGER NOT NULL,
  max_attachment INTEGER NOT NULL, stamp TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS categories(
  id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, version TEXT NOT NULL,
  is_default INTEGER NOT NULL, object TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS notes(
  id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, version TEXT NOT NULL,
  deleted INTEGER NOT NULL, size INTEGER NOT NULL, object TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS notes_metadata ON notes(user_id, id, version);
CREATE TABLE IF NOT EXISTS attachments(
  id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, note_id TEXT NOT NULL, version TEXT NOT NULL,
  size INTEGER NOT NULL, checksum TEXT NOT NULL, object TEXT NOT NULL, data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS attachments_by_note ON attachments(note_id);
CREATE TABLE IF NOT EXISTS feedback(id INTEGER PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS splash(
  name TEXT PRIMARY KEY, object TEXT NOT NULL, picture BLOB NOT NULL);
)sql";

// One prepared statement; finalized when it goes out of scope.
class Stmt {
public:
  // A failed prepare is kept in m_rc and stops row() and exec() from running, so callers can chain
  // binds and check once at the end.
  Stmt(sqlite3 *db, const char *sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
  // A statement its owner keeps prepared: reset, not finalized, at the end.
  explicit Stmt(sqlite3_stmt *kept) : m_stmt(kept), m_kept(true) {}
  // Resetting a kept statement ends its read, which would otherwise stay open on the pooled
  // connection, and makes it ready to be bound again.
  ~Stmt() {
    if (m_kept)
      sqlite3_reset(m_stmt);
    else
      sqlite3_finalize(m_stmt);
  }
  // A copy would finalize or reset the same statement a second time.
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  Stmt &bind(int i, int64_t v) {
    track(sqlite3_bind_int64(m_stmt, i, v));
    return *this;
  }
  Stmt &bind(int i, const QString &v) {
    const QByteArray utf8 = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy: utf8 is gone when this function returns,
    // before the statement runs.
    track(sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt &bind(int i, const QByteArray &v) {
    // constData() is not null even for an empty array, so SQLite stores a blob of length zero and
    // not NULL. The NOT NULL data column relies on this when an attachment has no file.
    track(sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is there; a failure ends the rows and is kept in ok().
  bool row() {
    // After the last row or a failure, further calls keep returning false. Stepping a finished
    // statement again would start it over from the first row.
    if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW)
      return false;
    m_rc = sqlite3_step(m_stmt);
    return m_rc == SQLITE_ROW;
  }
  // Runs a statement that gives no rows.
  bool exec() {
    row();
    // A statement that yields a row counts as not done, so one with RETURNING must be read through
    // row().
    return m_rc == SQLITE_DONE;
  }
  // Tells the two ways a row() loop ends apart: after the last row this is true, after a failure
  // false.
  bool ok() const { return m_rc == SQLITE_OK || m_rc == SQLITE_ROW || m_rc == SQLITE_DONE; }
  int64_t i64(int c) const { return sqlite3_column_int64(m_stmt, c); }
  QString text(int c) const {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)),
                             sqlite3_column_bytes(m_stmt, c));
  }
  QByteArray blob(int c) const {
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, c)),
                      sqlite3_column_bytes(m_stmt, c));
  }
  // The raw UTF-8 text of a column, valid until the next step.
  std::string_view view(int c) const {
    return {reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c)),
            size_t(sqlite3_column_bytes(m_stmt, c))};
  }

private:
  // The first failure is kept; a later bind that succeeds must not hide it.
  void track(int rc) {
    if (m_rc == SQLITE_OK)
      m_rc = rc;
  }
  sqlite3_stmt *m_stmt = nullptr;
  bool m_kept = false;
  int m_rc = SQLITE_OK;
};

// BEGIN IMMEDIATE now; ROLLBACK at scope end unless commit() succeeded.
class Transaction {
public:
  explicit Transaction(sqlite3 *db) : m_db(db) {
    // IMMEDIATE takes SQLite's write lock at once and not at the first write. If it fails, m_open
    // stays false, so commit() reports failure and the destructor has nothing to roll back.
    m_open = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    if (m_open)
      sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  // m_open is cleared after COMMIT has succeeded; if it fails, the destructor still rolls back.
  bool commit() {
    if (!m_open || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
    m_open = false;
    return true;
  }

private:
  sqlite3 *m_db;
  bool m_open = false;
};

// Gives an empty array when the generator fails, so callers can tell that from real bytes and must
// check for it.
QByteArray randomBytes(int n) {
  QByteArray out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
    return {};
  return out;
}

// PBKDF2 with HMAC-SHA256 and a 32-byte result; empty on failure. Creating an account and checking
// a password both come here, so they agree on rounds, digest and length.
QByteArray passwordHash(const QString &password, const QByteArray &salt) {
  const QByteArray utf8 = password.toUtf8();
  QByteArray out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                        reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                        kHashRounds, EVP_sha256(), int(out.size()),
                        reinterpret_cast<unsigned char *>(out.data())) != 1)
    return {};
  return out;
}

// The state holds password hashes and tokens: the database and its WAL
// files are the owner's alone.  SQLite makes the WAL files with the
// database's mode; files left by an earlier run are set here too.
bool keepPrivate(const QString &path) {
  // An in-memory database has no files to protect.
  if (path.isEmpty())
    return true;
  // The empty suffix stands for the database itself. A WAL file that does not exist yet is
  // skipped.
  for (const char *suffix : {"", "-wal", "-shm"}) {
    const QString file = path + QLatin1String(suffix);
    if (QFile::exists(file) && !QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner))
      return false;
  }
  return true;
}

// The hash uses no salt, so that a token's row can be found by hashing the token again; the hash
// is the table's primary key.
QByteArray tokenHash(const QString &token) {
  return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

// Invariant 2: the version text of a counter value.  Base64 of the 8-byte
// little-endian counter and one zero byte (twelve characters, no padding),
// then the counter as 20 decimal digits, which are Base64 characters as
// well: the whole text decodes, its first 8 bytes order, and two versions
// that differ still differ when compared ignoring case.
QString versionText(int64_t counter) {
  // Counter 1 gives the bytes 01 and eight zeros, which encode as AQAAAAAAAAAA; the digits
  // 00000000000000000001 follow, 32 characters in all. Nine bytes are a multiple of three, which
  // is why no padding appears.
  QByteArray le(9, '\0');
  for (int i = 0; i < 8; ++i)
    le[i] = char((uint64_t(counter) >> (8 * i)) & 0xff);
  return QString::fromLatin1(le.toBase64()) +
         QStringLiteral("%1").arg(uint64_t(counter), 20, 10, QLatin1Char('0'));
}

// Text that is not a JSON object gives an empty object, not an error.
QJsonObject parseObject(const QString &text) {
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject &o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The wire fields a client may set, with the JSON type each must have.
struct FieldRule {
  const char *name;
  QJsonValue::Type type;
};

// A field not listed is ignored without an error. globalId is absent on purpose of the rule that
// an id is settled at creation: idFrom() reads it there, and an update cannot change it.
constexpr FieldRule kNoteFields[] = {
    {"title", QJsonValue::String},      {"categoryId", QJsonValue::String},
    {"sourceUrl", QJsonValue::String},  {"tags", QJsonValue::Array},
    {"generator", QJsonValue::String},  {"createTime", QJsonValue::String},
    {"updateTime", QJsonValue::String}, {"encrypted", QJsonValue::Bool},
    {"importance", QJsonValue::Double}, {"deleted", QJsonValue::Bool},
    {"password", QJsonValue::String},   {"passwordHint", QJsonValue::String},
    {"content", QJsonValue::String}};
// type and accessMode are not listed, so a client can neither make a default category nor turn one
// into a normal one.
constexpr FieldRule kCategoryFields[] = {{"name", QJsonValue::String},
                                         {"parentId", QJsonValue::String},
                                         {"accessLevel", QJsonValue::String}};
// noteId is not listed: createAttachment() reads it by itself, and an update cannot move an
// attachment to another note.
constexpr FieldRule kAttachmentFields[] = {{"filename", QJsonValue::String},
                                           {"type", QJsonValue::String},
                                           {"uploadTime", QJsonValue::String}};

bool isBodyField(const QString &name) {
  return name == u"content" || name == u"password" || name == u"passwordHint";
}

// Copies the allowed fields of `in` over `into`; false when one has the wrong
// type.  Body fields are left out when skipBody is set.
template <size_t N>
bool mergeFields(const FieldRule (&rules)[N], const QJsonObject &in, QJsonObject &into,
                 bool skipBody = false) {
  // The loop goes over the rules and not over the input, which is how unknown fields drop out.
  // When false is returned, into may already hold some of the new values, so callers discard it.
  for (const FieldRule &rule : rules) {
    const QString name = QString::fromLatin1(rule.name);
    if (!in.contains(name) || (skipBody && isBodyField(name)))
      continue;
    const QJsonValue v = in.value(name);
    if (v.type() != rule.type && !v.isNull())
      return false;
    // A null clears the field: {"title":null} is stored as an empty title. A field that is absent
    // keeps the value into had.
    into.insert(name, v.isNull() ? QJsonValue(QString()) : v);
  }
  return true;
}

// A client's global id is taken as the object's id only when it is a
// well-formed id of that kind.
std::optional<QString> idFrom(const QJsonObject &in, int32_t kind) {
  // Three results: an empty string means that no id was given and the caller makes one, nullopt
  // means that the id is not acceptable, and any other text is used as the id unchanged.
  const QJsonValue gid = in.value(u"globalId");
  if (gid.isUndefined() || gid.isNull() || gid.toString().isEmpty())
    return QString();
  TGUID guid;
  int32_t found = 0;
  const QString text = gid.toString();
  // The kind must match, so a note's id is not taken for a category. Text with surrounding spaces
  // is refused, as the id is stored and later looked up exactly as written.
  if (!gid.isString() || !CheckGlobalID(text, guid, found) || found != kind ||
      text != text.trimmed())
    return std::nullopt;
  return text;
}

// Quota counts the UTF-8 bytes of the content alone, not the title or other fields; a two-byte
// letter such as é counts 2. Create and update must both use this measure, since the stored size
// is later subtracted from the account's use.
int64_t contentSize(const QJsonObject &note) {
  return note.value(u"content").toString().toUtf8().size();
}

// The object of a category row as the client reads it.
QJsonObject categoryObject(int64_t userId, const QString &id, const QString &version,
                           const QString &object) {
  // The columns are inserted after parsing, so they win over fields of the same name in the stored
  // JSON.
  QJsonObject o = parseObject(object);
  o.insert(u"id", id);
  o.insert(u"version", version);
  o.insert(u"userId", qint64(userId));
  return o;
}

// Whether the eight bytes of w may stand in a JSON string as they are (no
// byte below 0x20, no quote, no backslash): a byte b has its top bit set in
// (w - 0x01..) & ~w exactly when b is 0, and in (w - 0x20..) & ~w when b is
// below 0x20 (the borrow only ever reaches bytes above a hit).
bool plainWord(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101u;
  // The exclusive or turns each byte equal to the sought character into zero, which reduces the
  // search to finding a zero byte.
  const uint64_t quote = w ^ (ones * '"');
  const uint64_t backslash = w ^ (ones * '\\');
  // For a newline, 0x0a - 0x20 leaves 0xea, and with ~0x0a = 0xf5 that gives 0xe0: the top bit is
  // set, a hit. For 'a', 0x61 - 0x20 = 0x41 has no top bit. Bytes from 0x80 up are cleared by ~w,
  // so UTF-8 text passes.
  const uint64_t hits =
      ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
  return (hits & (ones * 0x80)) == 0;
}

// Copies s to to and tells whether it may stand in a JSON string as it is.
// Ids and versions, most of a metadata reply, never need escaping, and a
// byte at a time this check cost as much as reading their rows: it goes
// eight bytes at once, the last word overlapping the one before it, and
// each word is copied as it is checked.
bool copyPlainJson(char *to, std::string_view s) {
  // All n bytes are written whatever the result, so to must have room for them; on false the
  // caller throws the copy away.
  const size_t n = s.size();
  // Short strings go byte by byte, because n - 8 below would wrap around for them.
  if (n < 8) {
    bool plain = true;
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      plain = plain && c >= 0x20 && c != '"' && c != '\\';
      to[i] = s[i];
    }
    return plain;
  }
  bool plain = true;
  for (size_t i = 0;; i += 8) {
    // For n = 12 the words start at 0 and 4, so bytes 4 to 7 are handled twice and nothing past
    // the end is read. For n = 16 they start at 0 and 8.
    const size_t at = std::min(i, n - 8);
    uint64_t w;
    // memcpy reads and writes words at any alignment, which a cast pointer may not.
    memcpy(&w, s.data() + at, 8);
    memcpy(to + at, &w, 8);
    plain = plain && plainWord(w);
    if (at == n - 8)
      return plain;
  }
}

// Appends s to out as a JSON string.
void appendJsonString(std::string &out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// Appends one note's {"id":..,"version":..} to out, after a comma unless it
// is the first.  The usual row is put together on the stack and appended
// at once: appending it piece by piece cost a fifth of the reply.
void appendNoteMetadata(std::string &out, bool first, std::string_view id,
                        std::string_view version) {
  // head starts with the comma and ends with the opening quote of the id. Both paths below cut
  // these pieces by position, so a change to their ends must be followed there.
  constexpr std::string_view head = ",{\"id\":\"", middle = "\",\"version\":\"", tail = "\"}";
  // The three fixed pieces take 8 + 13 + 2 = 23 bytes, within the 64 set aside below. With a
  // version of 32 characters, ids of up to 416 bytes are built here; longer ones take the slow
  // path.
  char row[512];
  char *p = row;
  const auto put = [&p](std::string_view piece) {
    memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  // The first row is written with its comma, which is then left out.
  if (id.size() + version.size() + 64 <= sizeof row) {
    put(head);
    const bool plainId = copyPlainJson(p, id);
    p += id.size();
    put(middle);
    const bool plainVersion = copyPlainJson(p, version);
    p += version.size();
    put(tail);
    // If either text needs escaping, the row on the stack is dropped. Nothing has been added to
    // out yet, so the slow path starts afresh.
    if (plainId && plainVersion) {
      const char *start = row + (first ? 1 : 0);
      out.append(start, size_t(p - start));
      return;
    }
  }
  // appendJsonString() writes its own quotes, so the ones at the ends of the fixed pieces are cut
  // off: head becomes ,{"id": or, for the first note, {"id": and middle becomes ,"version":
  out += head.substr(first ? 1 : 0, head.size() - (first ? 2 : 1));
  appendJsonString(out, id);
  out += middle.substr(1, middle.size() - 2);
  appendJsonString(out, version);
  out += '}';
}

// A piece of the metadata reply: the client reads one piece while the
// next is read from the rows, and memory holds one piece, not the whole
// reply.  Every piece costs a chunk header and a wake-up of each side, which
// in pieces of 32 KB made the reply cost more than writing it whole.
constexpr size_t kMetadataPiece = 256 * 1024;
// How long a reader waits while the writer holds the file (a checkpoint).
constexpr int kReaderBusyMs = 5000;

const char *const kCategoryRowsSql =
    "SELECT id, version, object FROM categories WHERE user_id = ? ORDER BY id";
// The notes_metadata index holds user_id, id and version in this order, so SQLite can answer from
// the index alone, already sorted, without reading the notes' contents. Another column here would
// lose that.
const char *const kNoteRowsSql = "SELECT id, version FROM notes WHERE user_id = ? ORDER BY id";

} // namespace

// The statements that several store methods share. These helpers take no lock themselves: a Db is
// made by db() and used while the caller holds m_lock.
struct ServiceStore::Db {
  sqlite3 *db;
  QString filesBase;

  int64_t nextCounter() {
    // One counter serves all accounts. It starts at 0 and the first value handed out is 1, which
    // leaves 0 free to mean failure. When the caller's transaction rolls back, the number goes
    // back too and is used again.
    Stmt s(db, "UPDATE meta SET value = value + 1 WHERE key = 'version' RETURNING value");
    return s.row() ? s.i64(0) : 0;
  }

  // Invariants 2 and 3: a fresh version, which is also the account's stamp.
  QString change(int64_t userId) {
    // Callers run this inside their Transaction, so the counter, the stamp and the changed row are
    // stored together or not at all.
    const int64_t counter = nextCounter();
    if (counter == 0)
      return {};
    Stmt s(db, "UPDATE accounts SET stamp = ? WHERE id = ?");
    // The stamp is the plain number and not the version text: for counter 42 the account's stamp
    // is "42".
    if (!s.bind(1, QString::number(counter)).bind(2, userId).exec())
      return {};
    return versionText(counter);
  }

  bool addUsed(int64_t userId, int64_t delta) {
    // max(0, ..) keeps the figure from going negative: setQuota() can set it below what the
    // objects add up to. With 10 used, giving back 30 leaves 0.
    Stmt s(db, "UPDATE accounts SET used_quota = max(0, used_quota + ?) WHERE id = ?");
    return s.bind(1, delta).bind(2, userId).exec();
  }

  // Filling the quota exactly is allowed: with 90 of 100 used, 10 fits and 11 does not. A change
  // that adds nothing passes even when the account is over its quota, so that it can still shrink
  // its notes.
  bool fits(int64_t userId, int64_t delta) {
    Stmt s(db, "SELECT used_quota + ? <= total_quota FROM accounts WHERE id = ?");
    s.bind(1, delta).bind(2, userId);
    return delta <= 0 || (s.row() && s.i64(0) != 0);
  }

  // where is pasted into the SQL, so it must be a constant of the code with one placeholder; the
  // value itself goes through bind(), whose overload follows from the type of key.
  std::optional<Account> account(const char *where, auto key) {
    const std::string sql = std::string("SELECT id, login, nickname, vip, used_quota, "
                                        "total_quota, max_attachment FROM accounts WHERE ") +
                            where;
    Stmt s(db, sql.c_str());
    s.bind(1, key);
    if (!s.row())
      return std::nullopt;
    // The values fill Account by position, so the SELECT list, this line and the order of
    // Account's members have to change together.
    return Account{s.i64(0), s.text(1), s.text(2), s.i64(3) != 0, s.i64(4), s.i64(5), s.i64(6)};
  }

  std::optional<QJsonObject> category(int64_t userId, const QString &id) {
    // The user id is part of the condition, so another account's category looks just like one that
    // does not exist. The other lookups by id and user do the same.
    Stmt s(db, "SELECT version, object FROM categories WHERE id = ? AND user_id = ?");
    s.bind(1, id).bind(2, userId);
    if (!s.row())
      return std::nullopt;
    return categoryObject(userId, id, s.text(0), s.text(1));
  }

  bool insertCategory(int64_t userId, const QString &id, const QString &version, bool isDefault,
                      const QJsonObject &object) {
    Stmt s(db, "INSERT INTO categories VALUES(?, ?, ?, ?, ?)");
    return s.bind(1, id)
        .bind(2, userId)
        .bind(3, version)
        .bind(4, int64_t(isDefault))
        .bind(5, compact(object))
        .exec();
  }

  QJsonObject attachmentObject(const Stmt &s) {
    // Columns: id, version, size, checksum, object.
    QJsonObject o = parseObject(s.text(4));
    const QString id = s.text(0);
    // These fields are not kept in the stored JSON but added on each reading. The url is thus
    // built from the current filesBase, and stored attachments follow when the base changes.
    o.insert(u"id", id);
    o.insert(u"globalId", id);
    o.insert(u"version", s.text(1));
    o.insert(u"filesize", qint64(s.i64(2)));
    o.insert(u"checksum", s.text(3));
    o.insert(u"url", filesBase + u'/' + id);
    return o;
  }

  std::optional<QJsonObject> note(int64_t userId, const QString &id) {
    Stmt s(db, "SELECT version, object FROM notes WHERE id = ? AND user_id = ?");
    s.bind(1, id).bind(2, userId);
    if (!s.row())
      return std::nullopt;
    QJsonObject o = parseObject(s.text(1));
    o.insert(u"id", id);
    // A note created without a global id was stored with an empty one; the reply then shows the id
    // the store made.
    if (o.value(u"globalId").toString().isEmpty())
      o.insert(u"globalId", id);
    o.insert(u"version", s.text(0));
    o.insert(u"userId", qint64(userId));
    QJsonArray attachments;
    Stmt a(db, "SELECT id, version, size, checksum, object FROM attachments WHERE note_id = ? "
               "ORDER BY id");
    a.bind(1, id);
    while (a.row())
      attachments.append(attachmentObject(a));
    o.insert(u"attachments", attachments);
    return o;
  }

  // What a change needs of the stored note: the version to compare, the size to count from, and
  // the JSON without the fields note() adds, so that it can be written back as it is.
  struct NoteRow {
    QString version;
    int64_t size;
    QJsonObject object;
  };
  std::optional<NoteRow> noteRow(int64_t userId, const QString &id) {
    Stmt s(db, "SELECT version, size, object FROM notes WHERE id = ? AND user_id = ?");
    s.bind(1, id).bind(2, userId);
    if (!s.row())
      return std::nullopt;
    return NoteRow{s.text(0), s.i64(1), parseObject(s.text(2))};
  }

  // There is no user in the condition: the caller must already have established that the note is
  // the account's own.
  bool setNoteVersion(const QString &id, const QString &version) {
    Stmt s(db, "UPDATE notes SET version = ? WHERE id = ?");
    return s.bind(1, version).bind(2, id).exec();
  }

  // noteId leads from an attachment to the note whose version has to move with it, and size is
  // what the quota gets back.
  struct AttachmentRow {
    QString noteId;
    QString version;
    int64_t size;
    QJsonObject object;
  };
  std::optional<AttachmentRow> attachmentRow(int64_t userId, const QString &id) {
    Stmt s(db, "SELECT note_id, version, size, object FROM attachments WHERE id = ? AND "
               "user_id = ?");
    s.bind(1, id).bind(2, userId);
    if (!s.row())
      return std::nullopt;
    return AttachmentRow{s.text(0), s.text(1), s.i64(2), parseObject(s.text(3))};
  }

  std::optional<QJsonObject> attachment(int64_t userId, const QString &id) {
    Stmt s(db, "SELECT id, version, size, checksum, object FROM attachments WHERE id = ? AND "
               "user_id = ?");
    s.bind(1, id).bind(2, userId);
    if (!s.row())
      return std::nullopt;
    return attachmentObject(s);
  }

  // Invariant 4: the note of a changed attachment gets a new version; the
  // reply carries both.
  bool bumpNote(const QString &noteId, const QString &version, QJsonObject &reply) {
    Stmt s(db, "SELECT version FROM notes WHERE id = ?");
    s.bind(1, noteId);
    if (!s.row())
      return false;
    // The old version has to be read before it is overwritten below.
    reply.insert(u"preNoteVersion", s.text(0));
    reply.insert(u"noteVersion", version);
    return setNoteVersion(noteId, version);
  }
};

ServiceStore::ServiceStore() = default;

// Called with m_lock held, as it copies m_filesBase, which setFilesBase() may change.
ServiceStore::Db ServiceStore::db() {
  return Db{m_db, m_filesBase};
}

void ServiceStore::setFilesBase(const QString &filesBase) {
  std::lock_guard guard(m_lock);
  m_filesBase = filesBase;
}

// A stream from a file store gives its connection back through a plain pointer to the Readers, so
// it has to be destroyed before this point.
ServiceStore::~ServiceStore() {
  // The writer closes last, so that it checkpoints and removes the WAL.
  m_readers.reset();
  sqlite3_close(m_db);
}

bool ServiceStore::open(const QString &path, QString &error) {
  std::lock_guard guard(m_lock);
  // An in-memory database exists just within its own connection, so no further reader can open it;
  // that is why m_readers stays null for it.
  const QByteArray name = path.isEmpty() ? QByteArray(":memory:") : path.toUtf8();
  // NOMUTEX switches off SQLite's own locking of the connection: m_lock is what keeps two threads
  // from using m_db at once.
  if (sqlite3_open_v2(name.constData(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite leaves m_db null when it cannot allocate the handle. Otherwise the handle stays for
    // the destructor to close, even after a failed open.
    error = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
    return false;
  }
  // This comes before WAL mode is switched on, so that the files SQLite then makes next to the
  // database take over the narrowed permissions.
  if (!keepPrivate(path)) {
    error = QStringLiteral("cannot make %1 private").arg(path);
    return false;
  }
  // WAL mode is what lets the metadata readers go on with their snapshot while this connection
  // commits changes.
  if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                   nullptr) != SQLITE_OK ||
      sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
    return false;
  }
  // The readers prepare their statements against the tables, which exist once the schema has run.
  if (!path.isEmpty())
    m_readers = std::make_unique<Readers>(name);
  return true;
}

std::optional<Account> ServiceStore::createAccount(const QString &login, const QString &password) {
  std::lock_guard guard(m_lock);
  Db d = db();
  const QByteArray salt = randomBytes(16);
  const QByteArray hash = passwordHash(password, salt);
  // Either helper reports failure by an empty result, so a failed random source or hash ends here,
  // before anything is written.
  if (login.trimmed().isEmpty() || password.isEmpty() || salt.isEmpty() || hash.isEmpty())
    return std::nullopt;
  Transaction t(m_db);
  // A login already taken inserts nothing and is no error, so the change count below is what
  // tells. A version counter of 0 is the starting stamp, replaced when the default categories are
  // made.
  Stmt s(m_db, "INSERT OR IGNORE INTO accounts(login, salt, hash, nickname, vip, used_quota, "
               "total_quota, max_attachment, stamp) VALUES(?, ?, ?, ?, 0, 0, ?, 0, '0')");
  // The nickname is the part of the login before the first @; a login without one is used whole.
  s.bind(1, login).bind(2, salt).bind(3, hash).bind(4, login.section(u'@', 0, 0));
  s.bind(5, kDefaultTotalQuota);
  if (!s.exec() || sqlite3_changes(m_db) != 1)
    return std::nullopt;
  // Read at once, because the category inserts below change the last row id.
  const int64_t userId = sqlite3_last_insert_rowid(m_db);
  // Each account starts with a private and a public default category, each with its own version.
  // Any return before commit() also takes the account row back.
  for (const char *level : {"private", "public"}) {
    const QString version = d.change(userId);
    const QJsonObject o{{"globalId", ""},    {"name", kDefaultCategoryName},
                        {"parentId", ""},    {"accessLevel", QString::fromLatin1(level)},
                        {"type", "default"}, {"accessMode", "default"}};
    if (version.isEmpty() || !d.insertCategory(userId, NewCategoryGlobalID(), version, true, o))
      return std::nullopt;
  }
  if (!t.commit())
    return std::nullopt;
  return d.account("id = ?", userId);
}

std::optional<Account> ServiceStore::checkPassword(const QString &login, const QString &password) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "SELECT id, salt, hash FROM accounts WHERE login = ?");
  s.bind(1, login);
  // A login that is not found must not return here, so that it costs the same hashing as a known
  // one.
  const bool known = s.row();
  // An unknown login is hashed too, with a salt of the stored size.
  const QByteArray hash = passwordHash(password, known ? s.blob(1) : QByteArray(16, '\0'));
  const QByteArray stored = known ? s.blob(2) : QByteArray();
  // CRYPTO_memcmp takes the same time wherever the bytes differ. It reads the given length from
  // both sides, so the sizes have to be found equal first.
  if (!known || hash.isEmpty() || hash.size() != stored.size() ||
      CRYPTO_memcmp(hash.constData(), stored.constData(), size_t(hash.size())) != 0)
    return std::nullopt;
  // s still stands on its row, so the id can be read without a second lookup.
  return db().account("id = ?", s.i64(0));
}

std::optional<Account> ServiceStore::account(int64_t userId) {
  std::lock_guard guard(m_lock);
  return db().account("id = ?", userId);
}

QString ServiceStore::issueToken(int64_t userId) {
  // 32 random bytes become 64 hex digits. The table receives their hash, so the text returned here
  // is the one chance to pass the token on. An account may hold several tokens at once.
  const QByteArray raw = randomBytes(32);
  if (raw.isEmpty())
    return {};
  const QString token = QString::fromLatin1(raw.toHex());
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "INSERT INTO tokens VALUES(?, ?)");
  return s.bind(1, tokenHash(token)).bind(2, userId).exec() ? token : QString();
}

std::optional<int64_t> ServiceStore::userForToken(const QString &token) {
  // An empty token ends here without taking the lock or asking the database.
  if (token.isEmpty())
    return std::nullopt;
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "SELECT user_id FROM tokens WHERE hash = ?");
  s.bind(1, tokenHash(token));
  if (!s.row())
    return std::nullopt;
  return s.i64(0);
}

bool ServiceStore::revokeToken(const QString &token) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "DELETE FROM tokens WHERE hash = ?");
  // The DELETE succeeds even when it finds no row; the change count makes the result false for an
  // unknown token.
  return s.bind(1, tokenHash(token)).exec() && sqlite3_changes(m_db) == 1;
}

void ServiceStore::revokeTokens(int64_t userId) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "DELETE FROM tokens WHERE user_id = ?");
  s.bind(1, userId).exec();
}

bool ServiceStore::setQuota(int64_t userId, std::optional<int64_t> used,
                            std::optional<int64_t> total, std::optional<int64_t> maxAttachment) {
  std::lock_guard guard(m_lock);
  // A parameter that is never bound is NULL, and coalesce then keeps the column's value. With
  // total alone given, parameter 2 is bound and the other two columns stay as they are.
  Stmt s(m_db, "UPDATE accounts SET used_quota = coalesce(?, used_quota), "
               "total_quota = coalesce(?, total_quota), "
               "max_attachment = coalesce(?, max_attachment) WHERE id = ?");
  for (int i = 0; i < 3; ++i) {
    const std::optional<int64_t> v = std::array{used, total, maxAttachment}[size_t(i)];
    if (v)
      s.bind(i + 1, *v);
  }
  s.bind(4, userId);
  // False also for an account that does not exist, since no row is changed then.
  return s.exec() && sqlite3_changes(m_db) == 1;
}

QString ServiceStore::stamp(int64_t userId) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "SELECT stamp FROM accounts WHERE id = ?");
  s.bind(1, userId);
  return s.row() ? s.text(0) : QString();
}

// A connection that reads metadata replies, and its two statements when it
// keeps them prepared (the store's own connection does not).
struct MetadataReader {
  sqlite3 *db = nullptr;
  // Null statements tell Rows to prepare its own and finalize them at the end.
  sqlite3_stmt *categories = nullptr;
  sqlite3_stmt *notes = nullptr;
};

// Read-only connections to the state file, kept with their statements
// prepared for the next reply once a reply is sent: preparing them cost as
// much as reading a few hundred rows.
class ServiceStore::Readers {
public:
  // Nothing is opened yet; take() opens a connection when no free one is left.
  explicit Readers(QByteArray path) : m_path(std::move(path)) {}
  // Closes the free connections; those still lent out are not in the list.
  ~Readers() {
    for (const MetadataReader &r : m_free)
      close(r);
  }

  // A connection of the caller's own; nullopt when none can be opened.
  std::optional<MetadataReader> take() {
    {
      // The lock covers the list alone. Opening a connection, which touches the disk, happens
      // outside it, so other requests do not wait for that.
      std::lock_guard guard(m_lock);
      if (!m_free.empty()) {
        const MetadataReader r = m_free.back();
        m_free.pop_back();
        return r;
      }
    }
    MetadataReader r;
    // PERSISTENT tells SQLite that the statement will be kept for long, which affects where it
    // takes memory from.
    const auto prepare = [&r](const char *sql, sqlite3_stmt **stmt) {
      return sqlite3_prepare_v3(r.db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) ==
             SQLITE_OK;
    };
    if (sqlite3_open_v2(m_path.constData(), &r.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(r.db, kReaderBusyMs) == SQLITE_OK &&
        prepare(kCategoryRowsSql, &r.categories) && prepare(kNoteRowsSql, &r.notes))
      return r;
    // Reached after a failure at any step. What was not opened or prepared is still null, and
    // SQLite accepts null in both the finalize and the close call.
    close(r);
    return std::nullopt;
  }

  // The connection must come back with its statements reset and its transaction over, as the
  // destructor of Rows leaves it; the next taker begins a new one.
  void giveBack(const MetadataReader &r) {
    std::lock_guard guard(m_lock);
    m_free.push_back(r);
  }

private:
  static void close(const MetadataReader &r) {
    // The statements go first, because sqlite3_close refuses a connection that still has any.
    sqlite3_finalize(r.categories);
    sqlite3_finalize(r.notes);
    sqlite3_close(r.db);
  }

  const QByteArray m_path;
  std::mutex m_lock;
  std::vector<MetadataReader> m_free;
};

// The rows of one metadata reply, read in one transaction, written out as
// JSON as they are read.
class MetadataStream::Rows {
public:
  // giveBack, when set, takes the connection back at the end.
  Rows(const MetadataReader &reader, int64_t userId,
       std::function<void(const MetadataReader &)> giveBack)
      : m_reader(reader), m_userId(userId), m_giveBack(std::move(giveBack)) {
    // A plain BEGIN fixes the snapshot at the first read. Categories and notes then come from the
    // same state, even if the writer commits while a slow client is still reading.
    m_open = sqlite3_exec(m_reader.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Rows() {
    // The statements end before their transaction does.
    m_categories.reset();
    m_notes.reset();
    if (m_open)
      sqlite3_exec(m_reader.db, "ROLLBACK", nullptr, nullptr, nullptr);
    // This comes last: once given back, the connection can be used by another thread at once.
    if (m_giveBack)
      m_giveBack(m_reader);
  }
  Rows(const Rows &) = delete;
  Rows &operator=(const Rows &) = delete;

  // Appends the reply to out until out holds at least `want` bytes or the
  // reply is whole; false when the rows cannot be read.
  bool fill(std::string &out, size_t want) {
    if (!m_open)
      return false;
    // The first call writes all categories in one go, whatever want is. That m_categories is set
    // marks this part as done for later calls.
    if (!m_categories) {
      m_categories = statement(m_reader.categories, kCategoryRowsSql);
      m_categories->bind(1, m_userId);
      out += "{\"categories\":[";
      std::string_view separator;
      while (m_categories->row()) {
        out += separator;
        separator = ",";
        out += QJsonDocument(categoryObject(m_userId, m_categories->text(0), m_categories->text(1),
                                            m_categories->text(2)))
                   .toJson(QJsonDocument::Compact)
                   .toStdString();
      }
      // The loop ends the same way after the last row and after a failure; without this test a
      // failed read would pass for a short but valid list.
      if (!m_categories->ok())
        return false;
      out += "],\"metadata\":[";
      m_notes = statement(m_reader.notes, kNoteRowsSql);
      m_notes->bind(1, m_userId);
    }
    // The size is checked before each row, so out can pass want by part of one row. When the reply
    // is already whole the call adds nothing and returns true.
    while (out.size() < want && !m_whole) {
      if (!m_notes->row()) {
        if (!m_notes->ok())
          return false;
        out += "]}";
        // Keeps a later call from writing the closing brackets again.
        m_whole = true;
        break;
      }
      // The views point into SQLite's memory and last until the next step, so they are copied into
      // out before row() is called again.
      appendNoteMetadata(out, m_firstNote, m_notes->view(0), m_notes->view(1));
      m_firstNote = false;
    }
    return true;
  }

private:
  std::unique_ptr<Stmt> statement(sqlite3_stmt *kept, const char *sql) {
    // Both kinds end with the Rows object: the kept one is reset for its owner, the other
    // finalized.
    return kept ? std::make_unique<Stmt>(kept) : std::make_unique<Stmt>(m_reader.db, sql);
  }

  MetadataReader m_reader;
  int64_t m_userId;
  std::function<void(const MetadataReader &)> m_giveBack;
  bool m_open = false;
  std::unique_ptr<Stmt> m_categories;
  std::unique_ptr<Stmt> m_notes;
  // Kept between calls, because a later piece continues the same array and needs its comma.
  bool m_firstNote = true;
  bool m_whole = false;
};

// rows is null when text already holds the whole reply.
MetadataStream::MetadataStream(std::unique_ptr<Rows> rows, std::string text)
    : m_rows(std::move(rows)), m_text(std::move(text)) {}

MetadataStream::~MetadataStream() = default;

// Appends about one piece to out. True with nothing added means that the reply has ended; false
// means that reading the rows failed partway.
bool MetadataStream::next(std::string &out) {
  // The rows top up a piece that ends the text: the text read ahead is a
  // row longer than a piece, and its few last bytes alone made a chunk, a
  // TLS record and a write of their own.
  const size_t want = out.size() + kMetadataPiece;
  // Suppose 262200 bytes were read ahead: the first call hands out 262144 of them and reads no
  // rows, the second hands out the last 56 and fills up with rows, and later calls come from the
  // rows alone.
  if (m_handedOut < m_text.size()) {
    const std::string_view piece = std::string_view(m_text).substr(m_handedOut, kMetadataPiece);
    out += piece;
    m_handedOut += piece.size();
  }
  return !m_rows || m_rows->fill(out, want);
}

std::unique_ptr<MetadataStream> ServiceStore::metadata(int64_t userId) {
  std::string text;
  // This path does not take m_lock, so a client that reads slowly holds up no change.
  if (m_readers) {
    const std::optional<MetadataReader> reader = m_readers->take();
    if (!reader)
      return nullptr;
    // From here on rows answers for the connection: on each return below, its destructor or that
    // of the stream gives it back.
    auto rows = std::make_unique<MetadataStream::Rows>(
        *reader, userId,
        [readers = m_readers.get()](const MetadataReader &r) { readers->giveBack(r); });
    // The first piece is read now, so that a failure can still be answered.
    if (!rows->fill(text, kMetadataPiece))
      return nullptr;
    return std::unique_ptr<MetadataStream>(new MetadataStream(std::move(rows), std::move(text)));
  }
  std::lock_guard guard(m_lock);
  // This borrows the store's own connection, which must not be left inside a transaction once
  // m_lock is released. So the whole reply is read here and rows ends with the function.
  MetadataStream::Rows rows(MetadataReader{m_db}, userId, nullptr);
  if (!rows.fill(text, std::string::npos))
    return nullptr;
  return std::unique_ptr<MetadataStream>(new MetadataStream(nullptr, std::move(text)));
}

Result ServiceStore::createCategory(int64_t userId, const QJsonObject &in) {
  std::lock_guard guard(m_lock);
  Db d = db();
  const std::optional<QString> gid = idFrom(in, globalIdCategory);
  QJsonObject o{{"globalId", gid.value_or(QString())},
                {"name", ""},
                {"parentId", ""},
                {"accessLevel", "private"},
                {"type", "normal"},
                {"accessMode", "default"}};
  // A refused id leaves gid empty and ends here; the object above was merely filled with an empty
  // one until then.
  if (!gid || !mergeFields(kCategoryFields, in, o))
    return {Outcome::Invalid, {}};
  const QString id = gid->isEmpty() ? NewCategoryGlobalID() : *gid;
  // The search has no user in it because ids are unique across accounts: one held by another
  // account also gives Exists.
  Stmt exists(m_db, "SELECT 1 FROM categories WHERE id = ?");
  if (exists.bind(1, id).row())
    return {Outcome::Exists, {}};
  Transaction t(m_db);
  const QString version = d.change(userId);
  // The commit is last in the chain, so any failure before it returns with the transaction open
  // and its destructor undoes the work.
  if (version.isEmpty() || !d.insertCategory(userId, id, version, false, o) || !t.commit())
    return {Outcome::Invalid, {}};
  // Read back from the table, so that the reply has the same form and columns as a later read.
  return {Outcome::Ok, d.category(userId, id).value_or(QJsonObject())};
}

Result ServiceStore::updateCategory(int64_t userId, const QString &id,
                                    const std::optional<QString> &ifMatch, const QJsonObject &in) {
  std::lock_guard guard(m_lock);
  Db d = db();
  std::optional<QJsonObject> current = d.category(userId, id);
  if (!current)
    return {Outcome::NotFound, {}};
  // m_lock is held from this comparison to the commit, so no other change made through this store
  // can slip in between.
  if (ifMatch && *ifMatch != current->value(u"version").toString())
    return {Outcome::Stale, {}};
  QJsonObject o = *current;
  if (!mergeFields(kCategoryFields, in, o))
    return {Outcome::Invalid, {}};
  // category() added these from the columns. They are taken out so that the stored JSON does not
  // carry an outdated copy.
  for (const char *key : {"id", "version", "userId"})
    o.remove(QLatin1String(key));
  Transaction t(m_db);
  const QString version = d.change(userId);
  Stmt s(m_db, "UPDATE categories SET version = ?, object = ? WHERE id = ?");
  if (version.isEmpty() || !s.bind(1, version).bind(2, compact(o)).bind(3, id).exec() ||
      !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, d.category(userId, id).value_or(QJsonObject())};
}

Result ServiceStore::deleteCategory(int64_t userId, const QString &id,
                                    const std::optional<QString> &ifMatch) {
  std::lock_guard guard(m_lock);
  Db d = db();
  Stmt s(m_db, "SELECT version, is_default FROM categories WHERE id = ? AND user_id = ?");
  if (!s.bind(1, id).bind(2, userId).row())
    return {Outcome::NotFound, {}};
  if (ifMatch && *ifMatch != s.text(0))
    return {Outcome::Stale, {}};
  // The metadata reply always lists the two default categories.
  if (s.i64(1) != 0)
    return {Outcome::Forbidden, {}};
  Transaction t(m_db);
  Stmt del(m_db, "DELETE FROM categories WHERE id = ?");
  // The version is not stored anywhere, but change() also moves the account's stamp, which is how
  // clients notice a deletion.
  if (d.change(userId).isEmpty() || !del.bind(1, id).exec() || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, {}};
}

Result ServiceStore::createNote(int64_t userId, const QJsonObject &in) {
  std::lock_guard guard(m_lock);
  Db d = db();
  const std::optional<QString> gid = idFrom(in, globalIdNote);
  QJsonObject o{{"globalId", gid.value_or(QString())},
                {"title", ""},
                {"categoryId", ""},
                {"sourceUrl", ""},
                {"tags", QJsonArray()},
                {"generator", ""},
                {"createTime", ""},
                {"updateTime", ""},
                {"encrypted", false},
                {"importance", 0},
                {"deleted", false},
                {"password", ""},
                {"passwordHint", ""},
                {"content", ""}};
  if (!gid || !mergeFields(kNoteFields, in, o))
    return {Outcome::Invalid, {}};
  const QString id = gid->isEmpty() ? NewNoteGlobalID() : *gid;
  Stmt exists(m_db, "SELECT 1 FROM notes WHERE id = ?");
  if (exists.bind(1, id).row())
    return {Outcome::Exists, {}};
  // Counted from the merged object, so a note without content costs nothing.
  const int64_t size = contentSize(o);
  if (!d.fits(userId, size))
    return {Outcome::OverQuota, {}};
  Transaction t(m_db);
  const QString version = d.change(userId);
  Stmt s(m_db, "INSERT INTO notes VALUES(?, ?, ?, ?, ?, ?)");
  // deleted is kept as a column besides the JSON, so that emptyTrash() can find the trashed notes
  // without parsing them. updateNote() must set both as well.
  s.bind(1, id).bind(2, userId).bind(3, version).bind(4, int64_t(o.value(u"deleted").toBool()));
  s.bind(5, size).bind(6, compact(o));
  if (version.isEmpty() || !s.exec() || !d.addUsed(userId, size) || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, d.note(userId, id).value_or(QJsonObject())};
}

Result ServiceStore::updateNote(int64_t userId, const QString &id,
                                const std::optional<QString> &ifMatch, const QJsonObject &in,
                                bool skipContent) {
  std::lock_guard guard(m_lock);
  Db d = db();
  std::optional<Db::NoteRow> row = d.noteRow(userId, id);
  if (!row)
    return {Outcome::NotFound, {}};
  if (ifMatch && *ifMatch != row->version)
    return {Outcome::Stale, {}};
  // The new fields go over the stored ones, so a request may carry just what it changes.
  QJsonObject o = row->object;
  if (!mergeFields(kNoteFields, in, o, skipContent))
    return {Outcome::Invalid, {}};
  const int64_t size = contentSize(o);
  // Only the difference counts: a note growing from 300 to 500 bytes needs room for 200, and one
  // shrinking to 100 passes and gives 200 back.
  if (!d.fits(userId, size - row->size))
    return {Outcome::OverQuota, {}};
  Transaction t(m_db);
  const QString version = d.change(userId);
  Stmt s(m_db, "UPDATE notes SET version = ?, deleted = ?, size = ?, object = ? WHERE id = ?");
  s.bind(1, version).bind(2, int64_t(o.value(u"deleted").toBool())).bind(3, size);
  s.bind(4, compact(o)).bind(5, id);
  if (version.isEmpty() || !s.exec() || !d.addUsed(userId, size - row->size) || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, d.note(userId, id).value_or(QJsonObject())};
}

Result ServiceStore::deleteNote(int64_t userId, const QString &id,
                                const std::optional<QString> &ifMatch) {
  std::lock_guard guard(m_lock);
  Db d = db();
  std::optional<Db::NoteRow> row = d.noteRow(userId, id);
  if (!row)
    return {Outcome::NotFound, {}};
  if (ifMatch && *ifMatch != row->version)
    return {Outcome::Stale, {}};
  Transaction t(m_db);
  // The sizes are summed before the rows go. A note of 400 bytes with 1000 bytes of attachments
  // gives 1400 back.
  Stmt sum(m_db, "SELECT coalesce(sum(size), 0) FROM attachments WHERE note_id = ?");
  const int64_t files = sum.bind(1, id).row() ? sum.i64(0) : 0;
  // The schema has no foreign keys, so the attachments are deleted by hand; otherwise they would
  // stay behind without a note.
  Stmt delAttachments(m_db, "DELETE FROM attachments WHERE note_id = ?");
  Stmt delNote(m_db, "DELETE FROM notes WHERE id = ?");
  if (d.change(userId).isEmpty() || !delAttachments.bind(1, id).exec() ||
      !delNote.bind(1, id).exec() || !d.addUsed(userId, -(row->size + files)) || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, {}};
}

QJsonArray ServiceStore::notes(int64_t userId, const QStringList &ids) {
  std::lock_guard guard(m_lock);
  Db d = db();
  QJsonArray out;
  // The result follows the order of ids, and an id given twice appears twice.
  for (const QString &id : ids) {
    if (std::optional<QJsonObject> note = d.note(userId, id))
      out.append(*note);
  }
  return out;
}

void ServiceStore::emptyTrash(int64_t userId) {
  QStringList trashed;
  {
    // The ids are gathered first and the lock released at the end of this block, because
    // deleteNote() takes it again for each note.
    std::lock_guard guard(m_lock);
    Stmt s(m_db, "SELECT id FROM notes WHERE user_id = ? AND deleted != 0");
    s.bind(1, userId);
    while (s.row())
      trashed.append(s.text(0));
  }
  // Each note goes in a transaction of its own, with its own stamp. One that is already gone gives
  // NotFound, which is ignored.
  for (const QString &id : trashed)
    deleteNote(userId, id, std::nullopt);
}

Result ServiceStore::createAttachment(int64_t userId, const AttachmentUpload &in) {
  std::lock_guard guard(m_lock);
  Db d = db();
  const std::optional<QString> gid = idFrom(in.description, globalIdAttach);
  QJsonObject o{{"filename", ""}, {"type", "attachment"}, {"uploadTime", ""}};
  if (!gid || !mergeFields(kAttachmentFields, in.description, o))
    return {Outcome::Invalid, {}};
  const QString noteId = in.description.value(u"noteId").toString();
  // The note must exist and belong to the account; a missing noteId reads as empty and is answered
  // in the same way.
  if (!d.noteRow(userId, noteId))
    return {Outcome::NotFound, {}};
  const QString id = gid->isEmpty() ? NewAttachGlobalID() : *gid;
  Stmt exists(m_db, "SELECT 1 FROM attachments WHERE id = ?");
  if (exists.bind(1, id).row())
    return {Outcome::Exists, {}};
  // Without a file the attachment is stored with zero bytes, and its checksum is that of empty
  // data. A later update can bring the bytes.
  const QByteArray data = in.file.value_or(QByteArray());
  if (!d.fits(userId, data.size()))
    return {Outcome::OverQuota, {}};
  Transaction t(m_db);
  const QString version = d.change(userId);
  Stmt s(m_db, "INSERT INTO attachments VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, id).bind(2, userId).bind(3, noteId).bind(4, version).bind(5, int64_t(data.size()));
  s.bind(6, bytesChecksum(data));
  s.bind(7, compact(o)).bind(8, data);
  if (version.isEmpty() || !s.exec() || !d.addUsed(userId, data.size()))
    return {Outcome::Invalid, {}};
  QJsonObject reply = d.attachment(userId, id).value_or(QJsonObject());
  // The note gets a version of its own: if the attachment took counter 7, the note takes 8, which
  // is also the account's stamp in the end. The reply was read before this and receives both note
  // versions here.
  if (!d.bumpNote(noteId, d.change(userId), reply) || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, reply};
}

Result ServiceStore::updateAttachment(int64_t userId, const QString &id,
                                      const std::optional<QString> &ifMatch,
                                      const AttachmentUpload &in) {
  std::lock_guard guard(m_lock);
  Db d = db();
  std::optional<Db::AttachmentRow> row = d.attachmentRow(userId, id);
  if (!row)
    return {Outcome::NotFound, {}};
  if (ifMatch && *ifMatch != row->version)
    return {Outcome::Stale, {}};
  QJsonObject o = row->object;
  if (!mergeFields(kAttachmentFields, in.description, o))
    return {Outcome::Invalid, {}};
  // Without a file the stored bytes stay, so the quota does not move.
  const int64_t delta = in.file ? in.file->size() - row->size : 0;
  if (!d.fits(userId, delta))
    return {Outcome::OverQuota, {}};
  Transaction t(m_db);
  const QString version = d.change(userId);
  Stmt s(m_db, "UPDATE attachments SET version = ?, object = ? WHERE id = ?");
  if (version.isEmpty() || !s.bind(1, version).bind(2, compact(o)).bind(3, id).exec())
    return {Outcome::Invalid, {}};
  if (in.file) {
    // Size, checksum and data are replaced together, so that the description fits the bytes being
    // served.
    Stmt f(m_db, "UPDATE attachments SET size = ?, checksum = ?, data = ? WHERE id = ?");
    f.bind(1, int64_t(in.file->size()));
    f.bind(2, bytesChecksum(*in.file));
    if (!f.bind(3, *in.file).bind(4, id).exec() || !d.addUsed(userId, delta))
      return {Outcome::Invalid, {}};
  }
  QJsonObject reply = d.attachment(userId, id).value_or(QJsonObject());
  if (!d.bumpNote(row->noteId, d.change(userId), reply) || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, reply};
}

Result ServiceStore::deleteAttachment(int64_t userId, const QString &id,
                                      const std::optional<QString> &ifMatch) {
  std::lock_guard guard(m_lock);
  Db d = db();
  std::optional<Db::AttachmentRow> row = d.attachmentRow(userId, id);
  if (!row)
    return {Outcome::NotFound, {}};
  if (ifMatch && *ifMatch != row->version)
    return {Outcome::Stale, {}};
  Transaction t(m_db);
  Stmt s(m_db, "DELETE FROM attachments WHERE id = ?");
  QJsonObject reply;
  // The reply to a deletion holds just the note's old and new version, put in by bumpNote(), as
  // the attachment itself is gone.
  if (!s.bind(1, id).exec() || !d.addUsed(userId, -row->size) ||
      !d.bumpNote(row->noteId, d.change(userId), reply) || !t.commit())
    return {Outcome::Invalid, {}};
  return {Outcome::Ok, reply};
}

Result ServiceStore::attachment(int64_t userId, const QString &id) {
  std::lock_guard guard(m_lock);
  std::optional<QJsonObject> o = db().attachment(userId, id);
  return o ? Result{Outcome::Ok, *o} : Result{Outcome::NotFound, {}};
}

std::optional<QByteArray> ServiceStore::attachmentBytes(int64_t userId, const QString &id) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "SELECT data FROM attachments WHERE id = ? AND user_id = ?");
  if (!s.bind(1, id).bind(2, userId).row())
    return std::nullopt;
  return s.blob(0);
}

bool ServiceStore::addFeedback(const QByteArray &data) {
  std::lock_guard guard(m_lock);
  Stmt kept(m_db, "SELECT coalesce(sum(length(data)), 0) FROM feedback");
  // The limit is on all feedback together, not on one message; reaching it exactly is still
  // accepted.
  if (!kept.row() || kept.i64(0) + data.size() > int64_t(kMaxFeedbackStored))
    return false;
  Stmt s(m_db, "INSERT INTO feedback(data) VALUES(?)");
  return s.bind(1, data).exec();
}

bool ServiceStore::addSplash(const QJsonObject &entry, const QByteArray &picture) {
  const QString name = entry.value(u"name").toString();
  // The name becomes a path segment of the picture's url: 1 to 64 characters, no slash, and no dot
  // at the start.
  static const QRegularExpression kSafeName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$"));
  if (!kSafeName.match(name).hasMatch())
    return false;
  QJsonObject o;
  // Other keys of the entry are dropped. For a missing key value() gives undefined, and inserting
  // that into a QJsonObject leaves the key out.
  for (const char *key : {"startDate", "expireDate", "param", "title"})
    o.insert(QLatin1String(key), entry.value(QLatin1String(key)));
  std::lock_guard guard(m_lock);
  // An entry with a name already in use replaces the old one, picture included.
  Stmt s(m_db, "INSERT OR REPLACE INTO splash VALUES(?, ?, ?)");
  return s.bind(1, name).bind(2, compact(o)).bind(3, picture).exec();
}

QJsonArray ServiceStore::splashList(const QString &base) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "SELECT name, object FROM splash ORDER BY name");
  QJsonArray out;
  while (s.row()) {
    QJsonObject o = parseObject(s.text(1));
    // take() moves the title from the top level of the entry into its link object. The href leads
    // to the splash picture route, which looks the picture up by the same name.
    const QString title = o.take(u"title").toString();
    o.insert(u"link", QJsonObject{{"href", base + QStringLiteral("/resource/splash/") + s.text(0)},
                                  {"title", title}});
    out.append(o);
  }
  return out;
}

std::optional<QByteArray> ServiceStore::splashPicture(const QString &name) {
  std::lock_guard guard(m_lock);
  Stmt s(m_db, "SELECT picture FROM splash WHERE name = ?");
  if (!s.bind(1, name).row())
    return std::nullopt;
  return s.blob(0);
}

QJsonObject ServiceStore::snapshot() {
  // Held throughout, so the snapshot shows one state of the whole store. The Db helpers are used
  // because the public methods would take the lock again.
  std::lock_guard guard(m_lock);
  Db d = db();
  QJsonArray accounts;
  Stmt a(m_db, "SELECT id, stamp FROM accounts ORDER BY id");
  while (a.row()) {
    const int64_t userId = a.i64(0);
    const Account acc = d.account("id = ?", userId).value_or(Account());
    QJsonArray categories, notes;
    Stmt c(m_db, "SELECT id FROM categories WHERE user_id = ? ORDER BY id");
    c.bind(1, userId);
    while (c.row())
      categories.append(d.category(userId, c.text(0)).value_or(QJsonObject()));
    Stmt n(m_db, "SELECT id FROM notes WHERE user_id = ? ORDER BY id");
    n.bind(1, userId);
    while (n.row()) {
      QJsonObject note = d.note(userId, n.text(0)).value_or(QJsonObject());
      // Computed for the snapshot alone; neither the stored note nor the sync replies carry it.
      note.insert(u"contentChecksum", bodyChecksum(note.value(u"content").toString()));
      notes.append(note);
    }
    // Password hashes, salts and tokens are left out of the snapshot.
    accounts.append(QJsonObject{{"userId", qint64(userId)},
                                {"login", acc.login},
                                {"nickName", acc.nickname},
                                {"usedQuota", qint64(acc.usedQuota)},
                                {"totalQuota", qint64(acc.totalQuota)},
                                {"maxAttachmentSize", qint64(acc.maxAttachmentSize)},
                                {"stamp", a.text(1)},
                                {"categories", categories},
                                {"notes", notes}});
  }
  QJsonArray feedback;
  Stmt f(m_db, "SELECT data FROM feedback ORDER BY id");
  while (f.row())
    feedback.append(QString::fromUtf8(f.blob(0)));
  return {{"accounts", accounts}, {"feedback", feedback}};
}

} // namespace noteservice
