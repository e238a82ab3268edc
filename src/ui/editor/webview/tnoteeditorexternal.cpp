/*
 * Turns calls made by the editor page into the owner's event callbacks and returns what those
 * write into their result parameters. Attaching publishes the object on a web channel and injects
 * a script that builds the page's end of that channel at each document's creation. From then on,
 * page calls enter the slots, which skip unassigned events and run assigned ones behind a shared
 * exception guard.
 */
#include "ui/editor/webview/tnoteeditorexternal.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const char kScriptName[] = "qv-note-editor-external";

// The channel's page side, shipped inside the Qt library as a resource.
QString ChannelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll());
}

// Runs f before returning, so callers may capture their locals by reference. Qt invokes the slots,
// and an exception must not unwind through its event delivery.
template <class F> void Guarded(F &&f) {
  try {
    f();
  } catch (...) {
    // The page gets the call's default answer.
  }
}

} // namespace

bool TNoteEditorExternal::saveNote(const QString &bstrNoteContent) {
  bool ok = false;
  if (OnSaveNoteContent)
    Guarded([&] { OnSaveNoteContent(this, bstrNoteContent, ok); });
  return ok;
}

QVariant TNoteEditorExternal::addLocalFile(const QVariant &bstrLocalFile) {
  QString url;
  // A number such as 5 becomes "5"; a value with no string conversion becomes an empty name, and
  // the event still runs.
  const QString file = bstrLocalFile.canConvert<QString>() ? bstrLocalFile.toString() : QString();
  if (OnAddLocalFile)
    Guarded([&] { OnAddLocalFile(this, file, url); });
  return url.isEmpty() ? QVariant() : QVariant(url);
}

QString TNoteEditorExternal::getDefaultStyleCssFile() {
  QString css;
  if (OnGetCssFileName)
    Guarded([&] { OnGetCssFileName(this, css); });
  return css;
}

void TNoteEditorExternal::Raise(const TNotifyEvent &AEvent) {
  if (AEvent)
    Guarded([&] { AEvent(this); });
}

void TNoteEditorExternal::notifyContentChange() {
  Raise(OnContentChange);
}
void TNoteEditorExternal::notifyNoteContentLoaded() {
  Raise(OnContentLoaded);
}
void TNoteEditorExternal::notifyContentBeforeChange() {
  Raise(OnContentBeforeChange);
}
void TNoteEditorExternal::notifyDesignModeChange() {
  Raise(OnDesignModeChange);
}
void TNoteEditorExternal::notifyPasteImagePathReplace() {
  Raise(OnPasteImagePathReplace);
}

void TNoteEditorExternal::saveImage(const QString &url) {
  if (OnSaveImage)
    Guarded([&] { OnSaveImage(this, url); });
}

void AttachNoteEditorExternal(QWebEnginePage *APage, TNoteEditorExternal *AExternal) {
  if (!APage || !AExternal)
    return;
  auto *channel = new QWebChannel(APage);
  channel->registerObject(QStringLiteral("external"), AExternal);
  APage->setWebChannel(channel, QWebEngineScript::MainWorld);
  QWebEngineScriptCollection &scripts = APage->scripts();
  // Attaching again would otherwise leave two scripts, each opening a channel in every document.
  // The loop walks the list find returned, so removing from the collection is fine.
  for (const QWebEngineScript &old : scripts.find(QLatin1String(kScriptName)))
    scripts.remove(old);
  QWebEngineScript script;
  script.setName(QLatin1String(kScriptName));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Must be the world given to setWebChannel, since qt.webChannelTransport exists only there.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(ChannelScript() + QStringLiteral(R"JS(
new QWebChannel(qt.webChannelTransport, function (channel) {
  window.external = channel.objects.external;
  window.dispatchEvent(new Event('qvexternalready'));
});)JS"));
  scripts.insert(script);
}
