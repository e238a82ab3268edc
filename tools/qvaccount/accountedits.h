// The changes a script makes to the signed-in account's local store, each
// made the way the client's windows make it: the same store calls, marks
// and saves, so the sync engine sees exactly what an edit in the client
// would leave.  Nothing is written around the stores.
//
// Edits never submit, and they never tell the sync engine of a change
// themselves: what keeps a change made during an upload pending is the
// stores' own marking, as for a change made in the note list.  Only Submit
// hands a note to the submit thread.
//
// Every method runs on the UI thread and throws ECommandFailed with a text
// for the person when the change cannot be made; the store is then left as
// it was.  References (ANote, ACategory) are a local id (digits), a global
// id or a service id; a category may also be named by its name when that is
// unique, or "default" (the default private category).
#pragma once

#include <QJsonObject>
#include <QString>

#include <stdexcept>

class TQVBaseQuivetUser;
class TQVLocalObjectsStore;
struct TRT_Note;
struct TRT_Category;
struct TRT_Attach;

// AUsage: the command itself was wrong (a bad argument), not the change.
class ECommandFailed : public std::runtime_error {
public:
  explicit ECommandFailed(const QString &AText, bool AUsage = false)
      : std::runtime_error(AText.toStdString()), Text(AText), Usage(AUsage) {}
  QString Text;
  bool Usage;
};

class TAccountEdits {
public:
  // The account must be signed in with its store open.
  explicit TAccountEdits(TQVBaseQuivetUser &AUser);

  TRT_Note *FindNote(const QString &ARef);
  TRT_Category *FindCategory(const QString &ARef);

  QJsonObject NewCategory(const QString &AName, const QString &AParent);
  QJsonObject RenameCategory(const QString &ACategory, const QString &AName);
  QJsonObject MoveCategory(const QString &ACategory, const QString &AParent);
  QJsonObject DeleteCategory(const QString &ACategory);

  QJsonObject NewNote(const QString &ATitle, const QString &ACategory, const QString &ABody);
  QJsonObject SetTitle(const QString &ANote, const QString &ATitle);
  QJsonObject SetBody(const QString &ANote, const QString &ABody);
  QJsonObject MoveNote(const QString &ANote, const QString &ACategory);
  QJsonObject SetTags(const QString &ANote, const QString &ATags);
  QJsonObject SetStar(const QString &ANote, bool AStarred);
  QJsonObject Trash(const QString &ANote);
  QJsonObject Restore(const QString &ANote);
  QJsonObject DeleteForGood(const QString &ANote);

  QJsonObject AddAttachment(const QString &ANote, const QString &AFile, const QString &AName);
  QJsonObject ReplaceAttachment(const QString &ANote, const QString &AAttach, const QString &AFile);
  QJsonObject RemoveAttachment(const QString &ANote, const QString &AAttach);

  QJsonObject Lock(const QString &ANote, const QString &APassword, const QString &AHint);
  QJsonObject Unlock(const QString &ANote, const QString &APassword);

  QJsonObject Submit(const QString &ANote);
  // The note's body as stored (cipher text for a locked note).
  QJsonObject Body(const QString &ANote);

private:
  TRT_Note *LiveNote(const QString &ARef);
  TRT_Category *UserCategory(const QString &ARef);
  void SaveNote(TRT_Note *ANote);
  TRT_Attach *FindAttachment(TRT_Note *ANote, const QString &ARef);

  TQVBaseQuivetUser &fUser;
  TQVLocalObjectsStore &fStore;
};

// The ids of a note and a category as answers give them.
QJsonObject NoteIds(const TRT_Note *ANote);
QJsonObject CategoryIds(const TRT_Category *ACategory);
