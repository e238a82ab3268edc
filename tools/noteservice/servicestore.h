// The state of the local note service: accounts, sign-in tokens, categories,
// notes, attachments, feedback and the splash list, in one SQLite database
// (a file, or memory for tests).
//
// Objects are stored as one row each: the fields the service itself judges
// (owner, version, parent note, sizes) in columns, the rest of the wire object
// as JSON text in the column `object`, merged field by field on an update.
//
// Invariants:
//   1. Every object belongs to one account (user_id); an object of another
//      account is, to a caller, an object that does not exist.
//   2. A version is taken from one counter shared by every object and never
//      given out twice (Base64 whose first 8 bytes are the little-endian
//      counter, the form whose prefix a client may order by); versions that
//      differ also differ ignoring case, as clients compare them.
//   3. Every change of an account's objects sets the account's stamp to the
//      counter value of that change, so the stamp changes on every change.
//   4. A change to an attachment gives its note a new version too.
//   5. used_quota is the sum of the content and attachment bytes the account
//      stores, adjusted on each change; the control interface may set it.
//   6. Passwords are kept only as salted PBKDF2 hashes and tokens only as
//      SHA-256 hashes: a copy of the database signs nobody in.
//   7. The feedback reports kept hold at most kMaxFeedbackStored bytes: the
//      client sends them without a token, so anyone may, and nothing else
//      would bound the state file and its snapshot.
//
// Every method takes the one lock of the store: the HTTP server answers on
// several threads and the one SQLite connection (opened without SQLite's own
// mutex) is used by one at a time.  The file is in WAL mode with
// synchronous=NORMAL: a crash keeps it whole, a power cut may lose the last
// changes, which is enough for a test and demo service.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace noteservice {

// The most the feedback reports kept may hold (invariant 7).
constexpr size_t kMaxFeedbackStored = size_t(16) << 20;

class MetadataStream;

struct Account {
  qint64 id = 0;
  QString login;
  QString nickname;
  bool vip = false;
  qint64 usedQuota = 0;
  qint64 totalQuota = 0;
  qint64 maxAttachmentSize = 0;
};

// How a change request ended; the protocol layer maps it to a status.
enum class Outcome { Ok, NotFound, Exists, Stale, OverQuota, Invalid, Forbidden };

struct Result {
  Outcome outcome = Outcome::Ok;
  QJsonObject object; // the object as the client reads it after the change
};

// An attachment's bytes as uploaded; absent when a request keeps the file.
struct AttachmentUpload {
  QJsonObject description; // the "attachment" part
  std::optional<QByteArray> file;
};

class ServiceStore {
public:
  ServiceStore();
  ~ServiceStore();
  ServiceStore(const ServiceStore &) = delete;
  ServiceStore &operator=(const ServiceStore &) = delete;

  // Opens or creates the database; an empty path keeps it in memory.
  bool open(const QString &path, QString &error);

  // Accounts and tokens.  A new account has the two default categories.
  std::optional<Account> createAccount(const QString &login, const QString &password);
  // Costs one password hash whether or not the login exists, so that the
  // time of a failed sign-in does not tell which logins do.
  std::optional<Account> checkPassword(const QString &login, const QString &password);
  std::optional<Account> account(int64_t userId);
  QString issueToken(int64_t userId);
  std::optional<int64_t> userForToken(const QString &token);
  void revokeTokens(int64_t userId);
  // Forgets one token (a sign-out); false when no live token has that text.
  bool revokeToken(const QString &token);
  bool setQuota(int64_t userId, std::optional<int64_t> used, std::optional<int64_t> total,
                std::optional<int64_t> maxAttachment);
  QString stamp(int64_t userId);

  // The metadata reply (every category object and {"id","version"} of every
  // note of the account), to be sent piece by piece while its rows are
  // read; nullptr when the rows cannot be read.
  std::unique_ptr<MetadataStream> metadata(int64_t userId);

  Result createCategory(int64_t userId, const QJsonObject &in);
  Result updateCategory(int64_t userId, const QString &id, const std::optional<QString> &ifMatch,
                        const QJsonObject &in);
  Result deleteCategory(int64_t userId, const QString &id, const std::optional<QString> &ifMatch);

  Result createNote(int64_t userId, const QJsonObject &in);
  Result updateNote(int64_t userId, const QString &id, const std::optional<QString> &ifMatch,
                    const QJsonObject &in, bool skipContent);
  Result deleteNote(int64_t userId, const QString &id, const std::optional<QString> &ifMatch);
  QJsonArray notes(int64_t userId, const QStringList &ids);
  void emptyTrash(int64_t userId);

  // Attachment urls are filesBase + "/" + id.
  void setFilesBase(const QString &filesBase);

  Result createAttachment(int64_t userId, const AttachmentUpload &in);
  Result updateAttachment(int64_t userId, const QString &id, const std::optional<QString> &ifMatch,
                          const AttachmentUpload &in);
  Result deleteAttachment(int64_t userId, const QString &id, const std::optional<QString> &ifMatch);
  Result attachment(int64_t userId, const QString &id);
  std::optional<QByteArray> attachmentBytes(int64_t userId, const QString &id);

  // Keeps a feedback report unless the reports kept would pass
  // kMaxFeedbackStored with it; false when it is not kept.
  bool addFeedback(const QByteArray &data);
  bool addSplash(const QJsonObject &entry, const QByteArray &picture);
  QJsonArray splashList(const QString &base);
  std::optional<QByteArray> splashPicture(const QString &name);

  // The whole state for tests, without password hashes and tokens.
  QJsonObject snapshot();

private:
  struct Db;
  class Readers;
  Db db();

  std::mutex m_lock;
  sqlite3 *m_db = nullptr;
  QString m_filesBase;
  // Read-only connections to the state file; none in memory.
  std::unique_ptr<Readers> m_readers;
};

// The metadata reply of one account, handed out in pieces.  Over a state
// file its rows are read as the pieces are asked for, in one read
// transaction on a read-only connection of its own, which WAL keeps at one
// state of the account however long the sending takes, and no other request
// waits for it.  In memory there is only the one connection: the whole reply
// is written under the store's lock when the stream is made, and only
// handed out in pieces.
class MetadataStream {
public:
  ~MetadataStream();
  MetadataStream(const MetadataStream &) = delete;
  MetadataStream &operator=(const MetadataStream &) = delete;

  // Appends the next piece of the reply to `out` (the caller's buffer, so
  // that a piece is written once, where it is sent from); appends nothing
  // after the last one.  False when the rows could not be read (what was
  // handed out is not a whole reply).
  bool next(std::string &out);

private:
  friend class ServiceStore;
  class Rows;
  // The reply is `text` followed by what `rows` (may be null) still hold.
  MetadataStream(std::unique_ptr<Rows> rows, std::string text);

  std::unique_ptr<Rows> m_rows;
  std::string m_text;
  size_t m_handedOut = 0;
};

} // namespace noteservice
