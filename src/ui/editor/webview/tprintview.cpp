// The hidden print control; see tprintview.h.
#include "ui/editor/webview/tprintview.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Pictures are looked at every kCheckMs; after kMaxChecks the document is
// printed as it stands (a picture the engine never finishes is left out).
constexpr int kCheckMs = 50;
constexpr int kMaxChecks = 400;

const QString kBlankPage = QStringLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>");

// Parsed in an inert document, cleaned there, then put in place of the
// blank page's root: what could load, navigate or run never reaches the
// page.  A picture's data: address stays.
const QString kWriteCleaned = QStringLiteral(R"((function (html) {
  var doc = new DOMParser().parseFromString(html, 'text/html');
  Array.prototype.forEach.call(doc.querySelectorAll(
      'script, iframe, frame, frameset, object, embed, applet, portal, meta[http-equiv], base, link'),
      function (e) { e.parentNode.removeChild(e); });
  Array.prototype.forEach.call(doc.querySelectorAll('*'), function (e) {
    Array.prototype.slice.call(e.attributes).forEach(function (a) {
      var value = a.value.replace(/[\u0000-\u0020]+/g, '').toLowerCase();
      if (/^on/i.test(a.name) || /^(javascript|vbscript):/.test(value))
        e.removeAttributeNode(a);
    });
  });
  document.replaceChild(document.importNode(doc.documentElement, true), document.documentElement);
  return true;
})(%1))");

QString JsString(const QString &AText) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

// Every request but the page's own inline data is refused.
class TPrintRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    const QString scheme = info.requestUrl().scheme().toLower();
    if (scheme != QLatin1String("data") && scheme != QLatin1String("about") &&
        scheme != QLatin1String("blob"))
      info.block(true);
  }
};

// Follows the navigation to its blank start page and no other.
class TPrintPage : public QWebEnginePage {
public:
  using QWebEnginePage::QWebEnginePage;
  void Settle() { fSettled = true; }

protected:
  bool acceptNavigationRequest(const QUrl &, NavigationType, bool) override { return !fSettled; }

private:
  bool fSettled = false;
};

} // namespace

TPrintView::TPrintView(QWidget *AOwner)
    : fOwner(AOwner), fProfile(new QWebEngineProfile(this)), // off the record
      fView(std::make_unique<QWebEngineView>()), fPictureCheck(new QTimer(this)) {
  fProfile->setUrlRequestInterceptor(new TPrintRequestGuard(fProfile));
  auto *page = new TPrintPage(fProfile, fView.get());
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  fView->setPage(page);
  fView->setAttribute(Qt::WA_DontShowOnScreen);
  fView->resize(800, 600);
  fPictureCheck->setInterval(kCheckMs);
  connect(fPictureCheck, &QTimer::timeout, this, &TPrintView::CheckPicturesDone);
}

TPrintView::~TPrintView() {
  if (fPrinting)
    fPrinting->quit();
  if (fPreview)
    fPreview->reject();
  fView.reset(); // the page before its profile
  delete fProfile;
}

void TPrintView::Load(const QByteArray &AHtml, std::function<void(bool)> AReady) {
  fPictureCheck->stop();
  fReady = std::move(AReady);
  const quint64 serial = ++fLoadSerial;
  auto *page = static_cast<TPrintPage *>(fView->page());
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(page, &QWebEnginePage::loadFinished, this,
                        [this, page, serial, connection, AHtml](bool AOk) {
                          disconnect(*connection);
                          if (serial != fLoadSerial)
                            return;
                          page->Settle();
                          if (!AOk) {
                            Finish(false);
                            return;
                          }
                          WriteDocument(AHtml);
                        });
  page->setHtml(kBlankPage);
}

void TPrintView::WriteDocument(const QByteArray &AHtml) {
  const quint64 serial = fLoadSerial;
  fView->page()->runJavaScript(kWriteCleaned.arg(JsString(QString::fromUtf8(AHtml))),
                               QWebEngineScript::ApplicationWorld,
                               [this, serial](const QVariant &AWritten) {
                                 if (serial != fLoadSerial)
                                   return;
                                 if (!AWritten.toBool()) {
                                   Finish(false);
                                   return;
                                 }
                                 fPictureChecks = 0;
                                 fPictureCheck->start();
                               });
}

void TPrintView::CheckPicturesDone() {
  const quint64 serial = fLoadSerial;
  if (++fPictureChecks > kMaxChecks) {
    fPictureCheck->stop();
    Finish(true);
    return;
  }
  fView->page()->runJavaScript(
      QStringLiteral("Array.prototype.every.call(document.images,"
                     " function (i) { return i.complete; })"),
      QWebEngineScript::ApplicationWorld, [this, serial](const QVariant &ADone) {
        if (serial != fLoadSerial || !ADone.toBool() || !fPictureCheck->isActive())
          return;
        fPictureCheck->stop();
        Finish(true);
      });
}

void TPrintView::Finish(bool AOk) {
  const quint64 serial = fLoadSerial;
  QMetaObject::invokeMethod(
      this,
      [this, serial, AOk] {
        if (serial != fLoadSerial)
          return;
        if (auto ready = std::exchange(fReady, nullptr))
          ready(AOk);
      },
      Qt::QueuedConnection);
}

void TPrintView::PrintToPdf(const QString &AFileName, std::function<void(bool)> ADone) {
  QWebEnginePage *page = fView->page();
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(page, &QWebEnginePage::pdfPrintingFinished, this,
                        [connection, AFileName, ADone](const QString &AFile, bool AOk) {
                          if (AFile != AFileName)
                            return;
                          disconnect(*connection);
                          if (ADone)
                            ADone(AOk);
                        });
  page->printToPdf(AFileName);
}

// The view may be freed while the loop runs (its destructor ends the loop).
bool TPrintView::Print(QPrinter *APrinter) {
  bool printed = false;
  QEventLoop loop;
  connect(fView.get(), &QWebEngineView::printFinished, &loop, [&loop, &printed](bool AOk) {
    printed = AOk;
    loop.quit();
  });
  const QPointer<TPrintView> alive(this);
  fPrinting = &loop;
  fView->print(APrinter);
  loop.exec();
  if (alive)
    fPrinting = nullptr;
  return printed;
}

void TPrintView::ShowPreview() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, fOwner);
  fPreview = &preview;
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter *APrinter) { Print(APrinter); });
  preview.exec(); // nothing of this object is touched after it: see Print

}

std::unique_ptr<QObject> ShowPrintPreview(const QByteArray &AHtml, QWidget *AOwner) {
  auto view = std::make_unique<TPrintView>(AOwner);
  const QPointer<TPrintView> alive(view.get());
  view->Load(AHtml, [alive](bool AOk) {
    if (alive && AOk)
      alive->ShowPreview();
  });
  return view;
}
