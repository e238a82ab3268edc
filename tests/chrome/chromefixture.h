// Shared fixture of the browser-layer suites: an application object that
// records log lines and posted messages, service endpoints on test hosts, a
// UI dispatcher, and the in-process fake engine behind the loader.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "platform/uidispatcher.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"

#include <QBuffer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class ChromeTestApp : public TQVBaseApp {
public:
  ChromeTestApp() : fNet(this) {
    TServiceEndpoints e = TServiceEndpoints::Defaults();
    e.ApiProto = QStringLiteral("http://"); // the service these tests play speaks http
    e.FilesSite = QStringLiteral("files.example.test");
    e.PassportSite = QStringLiteral("passport.example.test:8080");
    fNet.SetEndpoints(e);
    BaseAppData().Network = &fNet;
  }
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetProductVersion() override { return QStringLiteral("6.1.2"); }
  QString GetLocalMachineID() override { return QStringLiteral("machine-7"); }
  QString GetInstallationChannel() override { return QStringLiteral("chan"); }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    Posted << QStringLiteral("%1/%2/%3").arg(Msg).arg(wParam).arg(lParam);
  }
  void QVLog(const QString &ASource, const QString &AMsg, bool, int32_t) override {
    Log << ASource + AMsg;
  }

  QStringList Posted;
  QStringList Log;

private:
  TQVBaseNet fNet;
};

// A literal with embedded NULs, whole.
template <size_t N> QString Utf16Literal(const char16_t (&s)[N]) {
  return QString::fromUtf16(s, N - 1);
}

// A stream the owner hands out: a buffer over bytes.
inline std::unique_ptr<QIODevice> BytesStream(const QByteArray &bytes) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

class ChromeFixture : public ::testing::Test {
protected:
  void SetUp() override {
    CefUseInProcessBackend(&fBackend);
    fHost = std::make_unique<TChromeApp>(&fApp, QString());
    fHost->OpenInSystemBrowser = [this](const QUrl &url) { Opened << url.toString(); };
    fHost->ClipboardText = [this] { return Clipboard; };
    fHost->ClipboardHasFiles = [this] { return ClipboardFiles; };
    fHost->OpenFileDialog = [this](const QString &filter) {
      DialogFilters << filter;
      return DialogAnswer;
    };
  }
  void TearDown() override {
    fHost.reset();
    CefUseInProcessBackend(nullptr);
  }

  // A view of the kind asked for, initialised with the fake engine; its
  // browser is the fake's last one.
  template <class View> std::unique_ptr<View> MakeView(const QString &url = QString()) {
    auto view = std::make_unique<View>(&fApp, nullptr);
    if constexpr (std::is_same_v<View, TChrome_Editor>)
      view->SetEditorFileUrl(url.isEmpty() ? PageFile() : url);
    else
      view->SetUrl(url);
    EXPECT_TRUE(view->Initialize(&fApp, QStringLiteral("token-1"), QString()));
    return view;
  }
  TFakeBrowser *BrowserOf(TChrome &view) {
    return static_cast<TFakeBrowser *>(view.Browser().get());
  }
  static QString PageFile() { return QStringLiteral("/opt/quivet/Editor/editorc.html"); }

  qvplatform::UiDispatcher fDispatcher;
  ChromeTestApp fApp;
  TFakeBackend fBackend;
  std::unique_ptr<TChromeApp> fHost;
  QStringList Opened;
  QString Clipboard;
  bool ClipboardFiles = false;
  QStringList DialogFilters;
  QString DialogAnswer;
};
