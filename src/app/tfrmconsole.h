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
// Every command code has a handler; a code whose subject is missing (no
// account, no UI manager, no main window, a note id that names nothing) is
// ignored and answers 0.  Signed in means the session has a current account.
//
//   267 ShutDown         shutdown monitor (2,000 ms), the UI manager's
//                        windows close (saving their notes) and the
//                        account signs out, then the loop ends; once only
//   268 ShowMainForm     signed in: the account's window (OnShowMainForm)
//   269 ImportFiles      imports the queued files (below)
//   270 ShowOrLogin      locked: the unlock dialog; the main window shown:
//                        brought to the front; signed in: the account's
//                        window; nobody signed in: the sign-in window
//   271/272              shows / hides the desk toolbar
//   273 Logout           signed in: the session's sign-out
//   277 NewNote          signed in: the account's window, then a new note
//   278 Sync             signed in: the account's sync run ("m=m" for 1,
//                        else "m=a"; the low byte of lParam says whether
//                        the run's end shows its message)
//   279 StopSync         signed in: the account's sync stops
//   280/281              signed in: the note / category of that local id is
//                        sent to the service now
//   282 NewStickyNote    signed in: a new sticky note (the UI manager)
//   287 HotKeyNewNote    signed in: a new note in the shown main window,
//                        else a new sticky note
//   288 HotKeySearch     nothing: the key is only kept from other programs
//   289 SwitchFunction   signed in: shows or hides the account's windows
//   297 CaptureScreen    signed in: the main editor's note takes the picture
//                        when it may be written, else the capture tool's
//                        picture becomes a new note
//   307 CheckLockOnMin   the session locks a minimised client when asked to
//   317 DeleteBookmark   signed in: the bookmark of that note goes
//   327 UpdateReady      the main window saves its note; 11: the update offer
//   328 ShowHint         1: the application's hint at the pointer; 0: gone
//   337 LoginDone        nobody signed in: completes the sign-in that the
//                        sign-in controller holds (OnLoginDone)
//   338 QueryLoginState  1 without a session, 3 signed in, 2 otherwise
//   357 InitSearchDB     signed in: the search client registers the
//                        account's notes with the indexer's new database
//   368 FinderSearchEnd  signed in: the search client ends every search
//   514 ShowNotes        signed in: the account's window (OnShowMainForm);
//                        nobody signed in: posts 270 to itself
//   0x543/0x544          signed in: the note of that local id in a window
//                        of its own
//
// The callbacks above are the assembly's; an empty one when needed is a
// logged fault (qvbase_requirecallback.h).
//
// The indexer's answer to a search (WM_COPYDATA 367, "<session>;<ids>")
// goes to the signed-in account's search client, which keeps it only for
// a search of its own that still runs.
//
// A Send-To file (WM_COPYDATA 269) is queued like the notepad's, with 0 as
// the import's source.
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
#include "base/model/qvbase_classtype.h"
#include "exchange/qvoutlookservices.h"
#include "platform/ipcendpoint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TfrmAppBaseForm;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseSearchNoteEngine;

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
  // Runs one step of the shutdown; a failure is logged and the next goes on.
  void Guarded(const char *AStep, const std::function<void()> &AAction);
  int64_t DoShowOrLogin();
  // The handlers of tfrmconsole_commands.cpp.
  void RouteAccountCommands();
  void RouteFinderReplies();
  TQVBaseSearchNoteEngine *SearchEngine() const;
  PRT_Note FindNote(int32_t ALocalID) const;
  // The main window when it is shown.
  TfrmAppBaseForm *VisibleMainForm() const;
  void DoNewNote(bool AShowMainForm);
  void DoHotKeyNewNote();
  void DoCaptureScreen(int64_t AFrom);
  void DoUpdateReady(int64_t AArg);
  void DoShowHint(bool AShow);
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
  // A shutdown has begun: a later 267 adds nothing.
  bool fShuttingDown = false;
};
