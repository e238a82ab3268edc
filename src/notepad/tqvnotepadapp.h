// The notepad's application object and the hand-off of a saved file to the
// client.
//
// The notepad never talks to the note service.  It finds the client's
// command window ("QuivetApplication", a socket of this user's runtime
// folder, see platform/ipcwindow.h), asks whether a user is signed in
// (QuivetAppCmd_QueryLoginState: 1 no session, 2 nobody, 3 signed in) and
// sends the file's path (QuivetAppData_NotepadFile).  The client answers the
// path with 1 when it queued the file and 0 when it refused it; only a 1
// counts as handed over.
//
// Hand-off (SaveFileToQuivet), one at a time (a second call while one waits
// is refused, so a wait that pumps messages cannot be re-entered):
//
//   client found ---- state 3 ----------------------------> send the path
//        |   \------- state 1/2 ---> file delayed, sign-in window
//   not found -> start "quivet /tray" (own folder), wait for its window
//        |        (1,000 x 10 ms), then poll for state 3 (300 x 10 ms)
//        |          state 3 ----------------------------> send the path
//        |          no state 3 ------> file delayed, sign-in window
//        \-- cannot start --> fails, nothing delayed
//
// After a sign-in (NotifyQuivetLoginUser) the sign-in answer goes to the
// client (QuivetAppData_LoginJson), then the delayed file follows once the
// client reports state 3 (200 x 20 ms); the delayed file is dropped in any
// case.  Every wait pumps the event loop.  Texts go as UTF-8 with two NUL
// bytes and at most kMaxCopyDataText bytes; a longer path or answer is
// refused whole rather than cut.
//
// The client program is looked for only in the notepad's own folder (the
// install prefix's program folder): a program planted in a parent or data
// folder is never started.  Starting it and waiting for its window is the
// platform's (platform/clientstart.h), shared with the mail add-in.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class TMainForm;
class TQVNotepadUI;

class TQVNotepadApp : public QObject {
public:
  static constexpr int kMaxCopyDataText = 4094;
  static constexpr int kLoginStateSignedIn = 3;

  TQVNotepadApp();
  ~TQVNotepadApp() override;

  // Title, main form; true.
  bool Initialize();
  // The event loop; its exit code.
  int Run();
  TMainForm *MainForm() const { return fMainForm.get(); }
  // The sign-in window's owner.
  TQVNotepadUI *UI() const { return fUI.get(); }

  // The folder of the notepad's program (where the client and the browser
  // module are looked for); the running program's folder unless set.
  QString ProgramFolder() const { return fProgramFolder; }
  void SetProgramFolder(const QString &AValue) { fProgramFolder = AValue; }
  // The client program "quivet" beside the notepad, or empty when missing.
  QString QuivetExeUrl() const;
  // Starts the client in the tray and waits for its window.
  bool RunQuivet();

  bool SaveFileToQuivet(const QString &AFileUrl);
  bool NotifySaveFileToQuivet(const QString &AFileUrl);
  void NotifyQuivetLoginUser(const QString &AUserData);
  // "阅读云端资料(&M)": the client shows its notes, or is started.
  void ShowNotes();
  // The daily usage report (at most once per day number, see ReportDayNumber).
  void DataReport();

  // Today's number for the usage report: the day count rounded to the
  // nearest integer, halves to even, so the number changes at noon.
  static QString ReportDayNumber(TDateTime ANow);

  bool IsHandingOver() const { return fHandingOver; }
  QString DelaySaveFile() const { return fDelaySaveFile; }

  // Called with the path after the client queued a file.
  std::function<void(const QString &)> OnNotifySaveFileToQuivet;
  // Shows the sign-in window; false when it cannot be shown.  The default
  // is the UI object's.
  std::function<bool()> ShowUILoginWindow;
  // Starts the client program with "/tray"; the default spawns QuivetExeUrl.
  std::function<bool()> StartQuivet;

private:
  std::optional<int64_t> QueryLoginState() const;
  bool SendText(uint32_t ACode, const QString &AText);

  QString fProgramFolder;
  std::unique_ptr<TQVNotepadUI> fUI;
  std::unique_ptr<TMainForm> fMainForm;
  std::unique_ptr<QNetworkAccessManager> fNetwork;
  QString fDelaySaveFile; // waits for a sign-in before it is handed over
  bool fHandingOver = false;
};
