// The HTML importer: an HTML file becomes a new note whose body is the
// file's markup as it stands (the editor shows it and never runs it),
// titled with the file's name.  The markup's encoding is the one its
// byte-order mark or its meta charset names, else the text importer's
// judgement (DecodeText).  A file over the account's attachment limit is
// refused with the limit's message.
//
// The pictures the page shows from files beside it come along: each such
// file becomes an attachment of the note, and the page links it as the
// editor links a note's pictures, by the files site and the attachment's
// id.  The page is outside input: only a picture file in the page's folder
// or below it is taken (symbolic links resolved), so a page cannot have any
// other file of the person's attached and uploaded; a link to anything else
// on this computer stays as it was and is said.
#pragma once

#include "exchange/quivet_import_base.h"

#include <QHash>

class TQVImportFile_Html : public TQVBaseImportFile {
public:
  using TQVBaseImportFile::TQVBaseImportFile;
  int32_t DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                       PRT_Category ACategory) override;

private:
  // AHtml with the links of the pictures beside the page turned into
  // those of new attachments of ANote, which are added to AList.
  QString AttachPictures(PRT_Note ANote, const QString &AHtml, TAttachNodeList &AList);
  // The attachment address for the picture file APicture, made once per
  // file (ALinks: file -> address); empty when it could not be attached.
  QString PictureAddress(PRT_Note ANote, const QString &APicture, TAttachNodeList &AList,
                         QHash<QString, QString> &ALinks);
};
