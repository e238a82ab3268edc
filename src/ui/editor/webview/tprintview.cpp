// The hidden print control; see tprintview.h.
#include "ui/editor/webview/tprintview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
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

// The hidden page and its profile.  The engine stops the program when a
// page goes while it still prints it (a PDF asked for and not yet handed
// over): released by its view then, they stay until the last print is
// answered.  Nothing the engine answers after the release reaches the view.
class TPrintEngine : public QObject {
public:
  explicit TPrintEngine(QObject *AView)
      : QObject(AView), fProfile(new QWebEngineProfile(this)), // off the record
        fView(std::make_unique<QWebEngineView>()) {
    fProfile->setUrlRequestInterceptor(new TPrintRequestGuard(fProfile));
    auto *page = new TPrintPage(fProfile, fView.get());
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    fView->setPage(page);
    fView->setAttribute(Qt::WA_DontShowOnScreen);
    fView->resize(800, 600);
  }
  ~TPrintEngine() override { fView.reset(); } // the page before its profile

  TPrintPage *Page() const { return static_cast<TPrintPage *>(fView->page()); }
  void RunScript(const QString &AScript, std::function<void(const QVariant &)> AAnswer) {
    Page()->runJavaScript(AScript, QWebEngineScript::ApplicationWorld,
                          [this, AAnswer](const QVariant &AResult) {
                            if (!fReleased)
                              AAnswer(AResult);
                          });
  }
  // AAnswer gets the PDF of ALayout, empty when the engine made none.
  void PrintToPdf(const QPageLayout &ALayout, std::function<void(const QByteArray &)> AAnswer) {
    ++fPrinting;
    Page()->printToPdf(
        [this, AAnswer](const QByteArray &APdf) {
          if (Answered())
            AAnswer(APdf);
        },
        ALayout);
  }
  void PrintToFile(const QString &AFileName, std::function<void(bool)> ADone) {
    ++fPrinting;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(Page(), &QWebEnginePage::pdfPrintingFinished, this,
                          [this, connection, AFileName, ADone](const QString &AFile, bool AOk) {
                            if (AFile != AFileName)
                              return;
                            disconnect(*connection);
                            if (Answered() && ADone)
                              ADone(AOk);
                          });
    Page()->printToPdf(AFileName);
  }
  // In place of its deletion by the view.
  void Release() {
    setParent(nullptr);
    fReleased = true;
    if (fPrinting == 0)
      delete this;
  }

private:
  // Counts a print answered; true while the view still holds the engine.
  bool Answered() {
    if (--fPrinting == 0 && fReleased)
      deleteLater();
    return !fReleased;
  }

  QWebEngineProfile *fProfile;
  std::unique_ptr<QWebEngineView> fView;
  int fPrinting = 0; // prints asked for and not yet answered
  bool fReleased = false;
};

TPrintView::TPrintView(QWidget *AOwner)
    : fOwner(AOwner), fOwned(AOwner != nullptr), fEngine(new TPrintEngine(this)),
      fPictureCheck(new QTimer(this)) {
  fPictureCheck->setInterval(kCheckMs);
  connect(fPictureCheck, &QTimer::timeout, this, &TPrintView::CheckPicturesDone);
}

TPrintView::~TPrintView() {
  delete fPreview.data();
  fEngine->Release();
}

void TPrintView::Load(const QByteArray &AHtml, std::function<void(bool)> AReady) {
  fPictureCheck->stop();
  fPages.Clear();
  fReady = std::move(AReady);
  const quint64 serial = ++fLoadSerial;
  TPrintPage *page = fEngine->Page();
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
  fEngine->RunScript(kWriteCleaned.arg(JsString(QString::fromUtf8(AHtml))),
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
  fEngine->RunScript(QStringLiteral("Array.prototype.every.call(document.images,"
                                    " function (i) { return i.complete; })"),
                     [this, serial](const QVariant &ADone) {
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
  fEngine->PrintToFile(AFileName, std::move(ADone));
}

// The preview is made hidden, for its printer's layout, and shown once the
// pages of that layout are held.
void TPrintView::ShowPreview() {
  delete fPreview.data();
  if (fOwned && !fOwner)
    return; // its window closed while the document was laid out
  fPreview = new QPrintPreviewDialog(fOwner);
  // Closed, it is gone: pages laid out after that open nothing.
  fPreview->setAttribute(Qt::WA_DeleteOnClose);
  fPreview->printer()->setResolution(TPrintPages::kPageDpi);
  connect(fPreview, &QPrintPreviewDialog::paintRequested, this, &TPrintView::PaintPreview);
  LayOut(fPreview->printer()->pageLayout());
}

void TPrintView::LayOut(const QPageLayout &ALayout) {
  fWantedLayout = ALayout;
  if (fLayingOut)
    return;
  fLayingOut = true;
  const quint64 serial = fLoadSerial;
  fEngine->PrintToPdf(ALayout, [this, serial, ALayout](const QByteArray &APdf) {
    TakePages(serial, ALayout, APdf);
  });
}

void TPrintView::TakePages(quint64 ASerial, const QPageLayout &ALayout, const QByteArray &APdf) {
  fLayingOut = false;
  // Pages of a document replaced since, or of a layout changed since, are
  // laid out again while a preview wants them.
  const bool current = ASerial == fLoadSerial;
  if (fPreview && (!current || !fWantedLayout.isEquivalentTo(ALayout)))
    LayOut(fWantedLayout);
  if (!current)
    return;
  const bool taken = fPages.Take(APdf, ALayout);
  if (!taken)
    qWarning("print: the engine laid out no pages (%lld bytes)",
             static_cast<long long>(APdf.size()));
  if (!taken || !fPreview)
    return;
  if (fPreview->isVisible()) {
    if (auto *pages = fPreview->findChild<QPrintPreviewWidget *>())
      pages->updatePreview();
    return;
  }
  fPreview->open();
}

// Drawn at once from the pages held; a printer of another layout has its
// own laid out, and the preview is drawn again when they come.
void TPrintView::PaintPreview(QPrinter *APrinter) {
  if (!fPages.Fits(APrinter->pageLayout()))
    LayOut(APrinter->pageLayout());
  fPages.Paint(APrinter);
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
