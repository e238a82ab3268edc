// Locating and reading note bodies for the index; rules in tnotebodyfile.h.
#include "finder/tnotebodyfile.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/settings/quivet_folders.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

// Turns a note id into an ordered list of paths and reads the first file that exists.
// ReadNoteBodyText walks the list as built here, so its order alone decides which copy wins. A
// file that exists but can't be read still ends the walk, so an older copy is never indexed in its
// place.
QStringList NoteBodyCandidates(const QString &DataFolder, int NoteID) {
  // The ".." is resolved in the text alone: /a/Data gives /a/, with or without a trailing slash.
  const QString account = QDir::cleanPath(DataFolder + QStringLiteral("/..")) + QLatin1Char('/');
  const QString older = account + QStringLiteral("Data/Notes/") + QString::number(NoteID);
  const QString current = account + QStringLiteral("Notes/") +
                          TQVBaseAppPath::ObjectShardFolder(NoteID) + QString::number(NoteID);
  return {current + QStringLiteral(".up"), older + QStringLiteral(".up"),
          current + QStringLiteral(".db"), older + QStringLiteral(".db")};
}

TNoteBodyText ReadNoteBodyText(const QString &DataFolder, int NoteID) {
  TNoteBodyText body;
  for (const QString &candidate : NoteBodyCandidates(DataFolder, NoteID)) {
    const TQVDataFileContent file = QVReadDataFile(candidate, MaxIndexedBodySize);
    if (!file.exists())
      continue;
    body.FileName = candidate;
    // Set before the error checks, so a failed read reports a size too.
    body.FileSize = QFileInfo(candidate).size();
    if (file.error == TQVDataFileError::BadSignature) {
      body.State = TNoteBodyText::Status::Read; // a foreign file indexes as empty
      return body;
    }
    if (!file.ok()) {
      body.State = file.error == TQVDataFileError::TooLarge ? TNoteBodyText::Status::TooLarge
                                                            : TNoteBodyText::Status::Unreadable;
      body.Error = file.errorText;
      return body;
    }
    body.State = TNoteBodyText::Status::Read;
    // Seven content bytes give three units, and six bytes are copied.
    const qsizetype units = file.content.size() / 2;
    body.Html.resize(units);
    std::memcpy(body.Html.data(), file.content.constData(), size_t(units) * 2);
    return body;
  }
  // Reached only when no candidate exists, with State still Missing.
  return body;
}
