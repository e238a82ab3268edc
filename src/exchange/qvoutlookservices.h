// The client's mail-import class "tovik.QVApplication": the add-in of the
// mail client hands a mail over as an exchange folder
// (quivet_mailexchangefile.h) and calls Import with the path of its
// "quivet.xml".
//
// The call arrives over the client's window (platform/ipcmessages.h,
// QVAutomationCall with the method's dispatch id); the command window lets
// in AllowedCode() and hands the frame to HandleCall on the user-interface
// thread.  The path comes from another process of this user and is checked
// before a byte is read: it must name "quivet.xml" in an exchange folder of
// this user (MailExchangeFolderOf).  Then the file is read (bounded) and
// parsed, the listed attachments are kept only when they are regular files
// of that folder, and the note maker makes the note.
//
// Import answers only when the mail has become a note (S_OK) or has not
// (an error), so the add-in never reports a mail as handed over that was
// lost.  After a note was made the folder is removed; a folder that failed
// is left to the add-in, which removes it.
#pragma once

#include "exchange/quivet_mailexchangefile.h"
#include "platform/ipcendpoint.h"

#include <functional>

class TQVOutlookServices {
public:
  // Makes the note of one mail; the attachments are files of AFolder.
  // False with AError set when no note was made.
  using TMailNoteMaker =
      std::function<bool(const TMailExchangeData &AMail, const QString &AFolder, QString &AError)>;

  explicit TQVOutlookServices(TMailNoteMaker AMaker) : fMaker(std::move(AMaker)) {}

  static qvplatform::IpcAllowedCode AllowedCode();
  // The result of the call in AMessage as it travels (ipcmessages.h).
  int64_t HandleCall(const qvplatform::IpcMessage &AMessage);

  // S_OK (0) when the mail became a note; E_INVALIDARG when the path or the
  // file was refused; E_FAIL when the note could not be made.
  int32_t Import(const QString &AXmlFileName, int32_t ASourceType);
  QString LastError() const { return fLastError; }

private:
  int32_t Fail(int32_t AResult, const QString &AError);

  TMailNoteMaker fMaker;
  QString fLastError;
};
