// The hidden print control; see tprintview.h.
#include "ui/editor/webview/tprintview.h"

#include "ui/editor/webview/tnoteprotocol.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Pictures are looked at every kCheckMs; after kMaxChecks the document is
// printed as it stands (a picture the engine never finishes is left out).
constexpr int kCheckMs = 50;
constexpr int kMaxChecks = 400;

const QString kBlankPage = QStringLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>");

QString JsString(const QString &AText) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

} // namespace

TPrintView::TPrintView(QWidget *AOwner)
    : QObject(AOwner), fView(std::make_unique<QWebEngineView>()), fPictureCheck(new QTimer(this)) {
  auto *page = new QWebEnginePage(SystemBrowserProfile(), fView.get());
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  fView->setPage(page);
  fView->setAttribute(Qt::WA_DontShowOnScreen);
  fView->resize(800, 600);
  fPictureCheck->setInterval(kCheckMs);
  connect(fPictureCheck, &QTimer::timeout, this, &TPrintView::CheckPicturesDone);
}

TPrintView::~TPrintView() = default;

void TPrintView::Load(const QByteArray &AHtml, std::function<void(bool)> AReady) {
  fPictureCheck->stop();
  fReady = std::move(AReady);
  const quint64 serial = ++fLoadSerial;
  QWebEnginePage *page = fView->page();
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(page, &QWebEnginePage::loadFinished, this,
                        [this, serial, connection, AHtml](bool AOk) {
                          disconnect(*connection);
                          if (serial != fLoadSerial)
                            return;
                          if (!AOk) {
                            if (auto ready = std::exchange(fReady, nullptr))
                              ready(false);
                            return;
                          }
                          WriteDocument(AHtml);
                        });
  page->setHtml(kBlankPage);
}

// innerHTML of the root keeps the document's head (its styles) and body and
// never runs a script it holds.
void TPrintView::WriteDocument(const QByteArray &AHtml) {
  const QString script = QStringLiteral("document.documentElement.innerHTML = %1; true;")
                             .arg(JsString(QString::fromUtf8(AHtml)));
  const quint64 serial = fLoadSerial;
  fView->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [this, serial](const QVariant &) {
                                 if (serial != fLoadSerial)
                                   return;
                                 fPictureChecks = 0;
                                 fPictureCheck->start();
                               });
}

void TPrintView::CheckPicturesDone() {
  const quint64 serial = fLoadSerial;
  if (++fPictureChecks > kMaxChecks) {
    fPictureCheck->stop();
    if (auto ready = std::exchange(fReady, nullptr))
      ready(true);
    return;
  }
  fView->page()->runJavaScript(
      QStringLiteral("Array.prototype.every.call(document.images,"
                     " function (i) { return i.complete; })"),
      QWebEngineScript::ApplicationWorld, [this, serial](const QVariant &ADone) {
        if (serial != fLoadSerial || !ADone.toBool() || !fPictureCheck->isActive())
          return;
        fPictureCheck->stop();
        if (auto ready = std::exchange(fReady, nullptr))
          ready(true);
      });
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

bool TPrintView::Print(QPrinter *APrinter) {
  bool printed = false;
  QEventLoop loop;
  connect(fView.get(), &QWebEngineView::printFinished, &loop, [&loop, &printed](bool AOk) {
    printed = AOk;
    loop.quit();
  });
  fView->print(APrinter);
  loop.exec();
  return printed;
}

void TPrintView::ShowPreview() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, qobject_cast<QWidget *>(parent()));
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter *APrinter) { Print(APrinter); });
  preview.exec();
}

void ShowPrintPreview(const QByteArray &AHtml, QWidget *AOwner) {
  static QPointer<TPrintView> sLast;
  delete sLast.data();
  auto *view = new TPrintView(AOwner);
  sLast = view;
  const QPointer<TPrintView> alive(view);
  view->Load(AHtml, [alive](bool AOk) {
    if (alive && AOk)
      alive->ShowPreview();
  });
}
