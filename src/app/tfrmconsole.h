// The command window: the client's post office.
//
// One window of the UI loop's window registry (a CommandRouter) takes every
// command of the client's own code, posted through the application's
// PostMessage; the same window is reachable from other processes of this
// user through the socket of the class "QuivetApplication" (IpcEndpoint),
// which admits only peers of this user and only the (message, code) pairs
// other programs send, each within the byte bound of its sender's buffer.
// Admitted frames are handed to the router on the UI loop, so a message
// from outside runs exactly like the same message posted inside.
//
// Commands that need a signed-in account, the UI manager, the tray or the
// hint window have no handler until those exist: such a code is ignored and
// answers 0, as a command that finds nobody signed in does.  The commands
// served here are those that act whatever the sign-in state:
//
//   267 ShutDown         shutdown monitor (2,000 ms), then the loop ends
//   268 ShowMainForm     signed in: the account's window (OnShowMainForm)
//   270 ShowOrLogin      nobody signed in: the sign-in window (OnShowLogin)
//   278 Sync             signed in: the account's sync run ("m=m" for 1,
//                        else "m=a"; the low byte of lParam says whether
//                        the run's end shows its message)
//   282 NewStickyNote    signed in: a new sticky note (the UI manager)
//   337 LoginDone        nobody signed in: completes the sign-in that the
//                        sign-in controller holds (OnLoginDone)
//   338 QueryLoginState  1 without a session, 3 signed in, 2 otherwise
//   514 ShowNotes        nobody signed in: posts 270 to itself
//
// The notepad's file (WM_COPYDATA 513) is queued for import only while an
// account is signed in and only when the path names a regular file this
// user can read, by absolute path: the sender is any program of the user,
// and the import reads that file and nothing else.  The answer is 1 when
// the file was queued, so the notepad marks its text handed over only then;
// code 269 (posted to itself) then hands the queue to the account's import
// manager, which makes notes of text files and attachments of the others
// in the default private category.
//
// The notepad's sign-in answer (WM_COPYDATA 337), the JSON its own sign-in
// page got from the account site, is taken only while nobody is signed in
// and no attempt of the sign-in dialog runs, and only when it is an account
// answer (accountanswer.h: a JSON object, no "errorCode", a numeric user id
// and a token).  The sender is a program of this user, admitted by the
// endpoint like every other; it cannot be told apart further, so the answer
// itself must hold.  An accepted answer keeps the sign-in, leaves the client
// in the tray and completes through 337, as the sign-in dialog's do; the
// answer is 1 then, else 0.
//
// The mail client's add-in calls the automation object's Import through the
// same socket (QVAutomationCall); the mail becomes a note of the signed-in
// account in the default private category, and with nobody signed in the
// call fails rather than losing the mail behind a success.
#pragma once

#include "app/commandrouter.h"
#include "exchange/qvoutlookservices.h"
#include "platform/ipcendpoint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TQVBaseApp;
class TQVBaseQuivetUser;

class TfrmConsole {
public:
  TfrmConsole(TQVBaseApp &App, qvplatform::WindowRegistry &Windows);
  ~TfrmConsole();
  TfrmConsole(const TfrmConsole &) = delete;
  TfrmConsole &operator=(const TfrmConsole &) = delete;

  // Opens the window to other processes; false when the class is taken (or
  // its socket cannot be made).
  bool Listen();

  qvplatform::WindowHandle Handle() const { return fRouter.Handle(); }

  // Ends the UI loop (the shutdown's last step).
  std::function<void()> OnTerminate;
  // Shows the window by which a person signs in.
  std::function<void()> OnShowLogin;
  // Shows the signed-in account's window.
  std::function<void()> OnShowMainForm;
  // Completes a sign-in (the application's DoOnLoginSuccess road).
  std::function<void()> OnLoginDone;
  // Shows a note in an editor (QuivetAppEditNote, QuivetAppEditNoteByID:
  // the editor's id and the note's local id, 0 to clear the editor).
  std::function<void(int32_t AEditorID, int32_t ANoteID)> OnEditNote;

  // What other programs may send, with the bound of each text in bytes.
  static std::vector<qvplatform::IpcAllowedCode> OutsideCodes();
  // The text of a WM_COPYDATA: up to its first NUL, never past its bytes.
  static QString CopyDataText(const QByteArray &ABytes);

private:
  TQVBaseQuivetUser *CurrentUser() const;
  bool IsSignedIn() const { return CurrentUser() != nullptr; }
  int64_t FromOutside(const qvplatform::IpcMessage &AMessage);
  int64_t DoShutDown();
  int64_t DoShowOrLogin();
  int64_t DoSync(int64_t ALParam);
  int64_t DoQueryLoginState() const;
  int64_t DoShowNotes();
  int64_t DoLoginAnswer(const QString &AText);
  int64_t DoQueueImportFile(const QString &APath, int32_t ASource);
  int64_t DoImportFiles(int64_t ASource);
  bool ImportMail(const TMailExchangeData &AMail, const QString &AFolder, QString &AError);

  TQVBaseApp &fApp;
  qvplatform::WindowRegistry &fWindows;
  CommandRouter fRouter;
  TQVOutlookServices fOutlook;
  std::unique_ptr<qvplatform::IpcEndpoint> fEndpoint;
  QStringList fImportFiles;
};
