// The mail exchange file: the mail-client add-in writes one mail into a
// private folder as "quivet.xml" with the mail's attachments beside it, and
// the client reads it back to make a note.
//
// Layout (UTF-8; CR LF and tabs exactly as below, so files stay byte for
// byte what the add-in has always written):
//
//   <?xml version="1.0" encoding="UTF-8"?>\r\n
//   <quivet>\r\n
//   \t<title>SUBJECT</title>\r\n
//   \t<content>\r\n\t\t<![CDATA[HTML BODY]]>\r\n\t</content>\r\n
//   \t<attachments>\r\n
//   \t\t<attachment>\r\n\t\t\t<file>NAME</file>\r\n\t\t</attachment>\r\n   (one per attachment)
//   \t</attachments>\r\n
//   </quivet>
//
// Two things XML cannot carry as they stand are written so that the reader
// gets back exactly what was written:
//   1. "]]>" inside the body would end the CDATA section early; the body is
//      split there into several sections ("]]" ends one, ">" starts the
//      next), and the reader joins every section and text of "content".
//   2. Characters XML 1.0 forbids (controls other than tab, CR and LF, lone
//      surrogates, U+FFFE and U+FFFF) make the whole file unreadable.  A
//      title, body or name holding one is written instead as the Base64 of
//      its UTF-16LE code units, marked encoding="utf-16le-base64" on its
//      element.
//
// The folder: a new one, named by a fresh GUID in braces, directly inside
// the user's private temporary folder, mode 0700.  The client takes a path
// from another process and accepts it only when it names "quivet.xml" in
// such a folder of this user.
//
// The reader takes outside bytes: it refuses a DTD (no entity expansion), a
// file over kMailExchangeFileMax, a root other than "quivet", and attachment
// names that are not one plain path component (base/files/quivet_pathname.h),
// so a listed name can never reach outside the file's folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

inline const QString kMailExchangeFileName = QStringLiteral("quivet.xml");
constexpr qint64 kMailExchangeFileMax = 256 * 1024 * 1024;

struct TMailExchangeData {
  QString Title;
  QString Content;         // the mail's HTML body, as markup
  QStringList Attachments; // names of the files beside the exchange file, in order
};

QByteArray WriteMailExchangeXml(const TMailExchangeData &AData);

// False, with AError set, when the bytes are not an exchange file.
bool ReadMailExchangeXml(const QByteArray &ABytes, TMailExchangeData &AData, QString &AError);

// A new exchange folder (ending in '/'), or empty with AError set.
QString NewMailExchangeFolder(QString &AError);

// The folder of AExchangeFile when it is "quivet.xml", a regular file, in a
// braced-GUID folder directly inside the private temporary folder, owned by
// this user and of mode 0700 (no symbolic link on the way); empty otherwise.
QString MailExchangeFolderOf(const QString &AExchangeFile);
