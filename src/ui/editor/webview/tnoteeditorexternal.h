// The editor page's scripting object for a page shown in the system web
// browser control (a plain Qt WebEngine view here, see tnoteprotocol.h).
//
// The page reaches the object as window.external; every call becomes an
// event of the object, which its owner assigns.  The object crosses to the
// page over a web channel, so a call made by the page is answered
// asynchronously: a method with a result hands it to a callback the page
// passes last (external.saveNote(html, function (ok) {...})).  The page
// hears "qvexternalready" on window once window.external is there.
//
// The dispatch ids of the automation interface have no meaning over the
// channel: the page calls the methods by name, and the names are the
// interface's own.  An event that throws is caught at the call: the page
// gets the call's default answer (false, null or "").
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QWebEnginePage;

class TNoteEditorExternal : public QObject {
  Q_OBJECT
public:
  using TSaveNoteContentEvent =
      std::function<void(TNoteEditorExternal *Sender, const QString &Value, bool &bResult)>;
  using TAddLocalFileEvent =
      std::function<void(TNoteEditorExternal *Sender, const QString &FileName, QString &FileUrl)>;
  using TGetCssFileNameEvent = std::function<void(TNoteEditorExternal *Sender, QString &Value)>;
  using TSaveImageAsEvent = std::function<void(TNoteEditorExternal *Sender, const QString &url)>;
  using TNotifyEvent = std::function<void(TNoteEditorExternal *Sender)>;

  explicit TNoteEditorExternal(QObject *AParent = nullptr) : QObject(AParent) {}

  TSaveNoteContentEvent OnSaveNoteContent;
  TAddLocalFileEvent OnAddLocalFile;
  TNotifyEvent OnContentChange;
  TGetCssFileNameEvent OnGetCssFileName;
  TNotifyEvent OnContentLoaded;
  TNotifyEvent OnContentBeforeChange;
  TNotifyEvent OnDesignModeChange;
  TNotifyEvent OnPasteImagePathReplace;
  TSaveImageAsEvent OnSaveImage;

public slots:
  bool saveNote(const QString &bstrNoteContent);
  // The attachment address for a local file, or null when none was made.
  QVariant addLocalFile(const QVariant &bstrLocalFile);
  void notifyContentChange();
  QString getDefaultStyleCssFile();
  void notifyNoteContentLoaded();
  void notifyContentBeforeChange();
  void notifyDesignModeChange();
  void notifyPasteImagePathReplace();
  void saveImage(const QString &url);

private:
  void Raise(const TNotifyEvent &AEvent);
};

// Gives the page's documents the object as window.external (the page keeps
// it across loads).  The object must outlive the page or be removed first.
void AttachNoteEditorExternal(QWebEnginePage *APage, TNoteEditorExternal *AExternal);
