// One mail written as an exchange folder for the client
// (exchange/quivet_mailexchangefile.h).
//
// The folder is new, named by a fresh GUID in braces, inside the user's
// private temporary folder, and made 0700: a mail's content is never left
// where other users can read it.  Attachments are saved first, each under a
// name that
//   1. is one plain path component (the sender chooses attachment names, and
//      none may lead out of the folder),
//   2. fits the file system's 255 bytes, counted in its encoding (UTF-8):
//      a longer name is cut at a whole character and keeps its extension,
//   3. differs from every other name of the folder, "quivet.xml" included
//      (two attachments of the same name would otherwise overwrite each
//      other), a second "a.txt" becoming "a (2).txt"; names are compared as
//      the file system holds them, so two texts that encode to one file
//      name (unpaired surrogates become one replacement) are told apart;
// the exchange file then lists the names actually saved.  An attachment that
// cannot be saved is left out of the file and the mail is clipped without
// it.
#pragma once

#include <QString>
#include <QStringList>

class IQVMailItem;

class CMailClipper {
public:
  explicit CMailClipper(IQVMailItem *AMailItem) : fMailItem(AMailItem) {}

  // Makes the folder, saves the attachments and writes "quivet.xml"; the
  // file's path, or empty with AError set (and no folder left behind).
  QString SaveToNewFolder(QString &AError);

  // Names of the attachments the last save could not write.
  QStringList SkippedAttachments() const { return fSkipped; }

private:
  QStringList SaveAttachments(const QString &AFolder);

  IQVMailItem *fMailItem;
  QStringList fSkipped;
};

// The name for AName that is safe as a path component and not yet in AUsed
// (compared without case, as the client's platform does).
QString UniqueAttachmentName(const QString &AName, const QStringList &AUsed);
