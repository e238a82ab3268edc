/*
 * Starts the browser engine for the process, supplies replaceable desktop services and maps editor
 * ids to editor views. Initialize finds the library, declares the private schemes, loads the
 * engine and then registers the scheme handler and the script extension; it does nothing once that
 * has succeeded. The registry methods share one lock, and a one-entry cache of the last editor
 * found or registered saves most searches of the list. Destruction empties the registry before the
 * engine is shut down.
 */
#include "ui/editor/chrome/tchromeapp.h"

#include "base/files/quivet_utils.h"
#include "platform/pickerfolder.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tquivetchromeextension.h"
#include "ui/editor/chrome/tqv_tovikscheme.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QRandomGenerator>

namespace {

TChromeApp *gInstance = nullptr;

// The cast gives null when no application object exists or it is a plain console one; QClipboard
// needs a QGuiApplication, so the callers then answer with empty text or false.
bool HasGuiClipboard() {
  return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

// "desc|pattern|desc|pattern" -> "desc (patterns);;desc (patterns)".
QString QtFilterOf(const QString &filter) {
  // "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)": Qt separates patterns with spaces. A last
  // part without a partner is dropped.
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  return out.join(QStringLiteral(";;"));
}

} // namespace

// "42" and "x/editorc.html.42" both give 42, while "editorc.html.42&a" gives 0 because toInt
// rejects trailing text. Zero means no editor, so no view may use it as its id.
int ParseEditorId(const QString &ABrowserID) {
  bool ok = false;
  int id = ABrowserID.toInt(&ok, 10);
  if (ok && id != 0)
    return id;
  static const QString kMark = QStringLiteral("editorc.html.");
  const int p = ABrowserID.toLower().indexOf(kMark);
  if (p < 0)
    return 0;
  id = ABrowserID.mid(p + kMark.size()).toInt(&ok, 10);
  return ok ? id : 0;
}

TChromeApp::TChromeApp(TQVBaseApp *App, const QString &AuthToken)
    : TCefBaseApp(AuthToken), fApp(App) {
  gInstance = this;
  OpenInSystemBrowser = [](const QUrl &url) { ShellOpen(url.toString(QUrl::FullyEncoded)); };
  ClipboardText = [] {
    return HasGuiClipboard() ? QGuiApplication::clipboard()->text() : QString();
  };
  ClipboardHasFiles = [] {
    if (!HasGuiClipboard())
      return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
      return false;
    for (const QUrl &u : data->urls())
      if (u.isLocalFile())
        return true;
    return false;
  };
  OpenFileDialog = [](const QString &filter) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
      return QString();
    const QString file = QFileDialog::getOpenFileName(
        nullptr, QString(), qvplatform::PickerStartFolder(), QtFilterOf(filter));
    qvplatform::RememberPickedFile(file);
    return file;
  };
}

TChromeApp::~TChromeApp() {
  // Lookups find nothing from here on, and the extension object is let go before the engine it was
  // registered with shuts down.
  ClearChromeCore();
  fChromeExtension.reset();
  ShutdownCefLibrary();
  // A newer instance may have taken the pointer over; it must stay reachable.
  if (gInstance == this)
    gInstance = nullptr;
}

TChromeApp *TChromeApp::Instance() {
  return gInstance;
}

QString TChromeApp::FindCoreLib(const QString &AChromeCoreLib) const {
  // A given path that exists wins. Otherwise the add-ons folder beside the program is tried, then
  // the one a level above it.
  if (!AChromeCoreLib.isEmpty() && QFileInfo::exists(AChromeCoreLib))
    return AChromeCoreLib;
  const QString dir = QCoreApplication::applicationDirPath();
  for (const QString &rel :
       {QStringLiteral("/add-ons/chromium/"), QStringLiteral("/../add-ons/chromium/")}) {
    const QString candidate = dir + rel + CoreLibFileName();
    if (QFileInfo::exists(candidate))
      return QFileInfo(candidate).absoluteFilePath();
  }
  return {};
}

void TChromeApp::Initialize(const QString &AChromeCoreLib) {
  if (fCefCoreLibInitialized)
    return;
  const QString candidate = FindCoreLib(AChromeCoreLib);
  if (!candidate.isEmpty()) {
    fChromeCoreLib = AChromeCoreLib;
    CefLibrary().LibraryFile = candidate;
  }
  TCefLibrary &lib = CefLibrary();
  lib.CefCache.clear();
  // The engine fixes its schemes at start-up: both private schemes are
  // declared before the load, the handlers come after it.
  lib.CefCustomSchemes = {TQV_TovikScheme::Protocol(), QStringLiteral("qvtemplate")};
  // A failed load leaves the flag unset, so the next Initialize call tries again.
  if (!EnsureCefLibraryLoaded(this))
    return;
  fCefCoreLibInitialized = true;
  CefRegisterSchemeHandlerFactory(this, TQV_TovikScheme::Protocol(), QString(),
                                  CefSchemeHandlerClassOf<TQV_TovikScheme>(), true);
  fChromeExtension = CefNew<TQuivetChromeExtension>(this);
  RegisterCefExtension(this, TQuivetChromeExtension::ExtensionName(),
                       TQuivetChromeExtension::ExtensionCode(), fChromeExtension);
}

TChrome_Editor *TChromeApp::GetChromeEditor(const QString &ABrowserID) {
  std::lock_guard<std::mutex> lock(fChromeCoreLock);
  if (fChromeCoreCount < 1)
    return nullptr;
  // With a single live view the cached editor answers for whatever id text was passed, even one
  // that cannot be parsed.
  if (fChromeCoreCount == 1 && fCacheEditor)
    return fCacheEditor;
  const int id = ParseEditorId(ABrowserID);
  if (id == 0)
    return nullptr;
  if (id == fCacheBrowserID && fCacheEditor)
    return fCacheEditor;
  for (TChrome_Editor *e : fEditors)
    if (e->EditorId() == id) {
      fCacheEditor = e;
      fCacheBrowserID = id;
      return e;
    }
  return nullptr;
}

int TChromeApp::NewEditorId() {
  std::lock_guard<std::mutex> lock(fChromeCoreLock);
  // The upper bound is exclusive, so ids run from 1 to 0x7ffffffe and 0 is never drawn. The id is
  // not reserved: it counts as taken only once its editor is registered.
  for (;;) {
    const int id = int(QRandomGenerator::system()->bounded(1, 0x7fffffff));
    bool taken = false;
    for (TChrome_Editor *e : fEditors)
      taken = taken || e->EditorId() == id;
    if (!taken)
      return id;
  }
}

void TChromeApp::RegisterEditor(TChrome_Editor *AEditor) {
  std::lock_guard<std::mutex> lock(fChromeCoreLock);
  fEditors.append(AEditor);
  fCacheEditor = AEditor;
  fCacheBrowserID = AEditor->EditorId();
}

void TChromeApp::UnregisterEditor(TChrome_Editor *AEditor) {
  std::lock_guard<std::mutex> lock(fChromeCoreLock);
  fEditors.removeAll(AEditor);
  // The cache must not outlive the registration, or GetChromeEditor would hand out a removed view.
  if (fCacheEditor == AEditor) {
    fCacheEditor = nullptr;
    fCacheBrowserID = 0;
  }
}

void TChromeApp::ClearChromeCore() {
  std::lock_guard<std::mutex> lock(fChromeCoreLock);
  fChromeCoreCount = 0;
  fCacheBrowserID = 0;
  fCacheEditor = nullptr;
  fDragFiles.clear();
  fEditors.clear();
}
