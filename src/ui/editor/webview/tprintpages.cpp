// The laid-out pages of a printed note; see tprintpages.h.
#include "ui/editor/webview/tprintpages.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>

#include <algorithm>

namespace {

constexpr double kPointsPerInch = 72;

// The whole sheet in the painter's coordinates, whose origin is the corner
// of the printable area: the pages carry their margins themselves.
QRectF SheetRect(QPrinter *APrinter) {
  const QRectF paper = APrinter->paperRect(QPrinter::DevicePixel);
  const QRectF printable = APrinter->pageRect(QPrinter::DevicePixel);
  return paper.translated(-printable.topLeft());
}

// APage scaled to fit ASheet, centred on it (the sheet itself when the
// page was laid out for it).
QRectF Fitted(const QSizeF &APage, const QRectF &ASheet) {
  const QSizeF size = APage.scaled(ASheet.size(), Qt::KeepAspectRatio);
  return {ASheet.center() - QPointF(size.width(), size.height()) / 2, size};
}

} // namespace

TPrintPages::TPrintPages() = default;
TPrintPages::~TPrintPages() = default;

void TPrintPages::Clear() {
  fDocument.reset();
  fBytes.reset();
}

bool TPrintPages::Take(const QByteArray &APdf, const QPageLayout &ALayout) {
  Clear();
  fBytes = std::make_unique<QBuffer>();
  fBytes->setData(APdf);
  fDocument = std::make_unique<QPdfDocument>();
  if (!fBytes->open(QIODevice::ReadOnly)) {
    Clear();
    return false;
  }
  // A document whose bytes are all at hand is read before load returns.
  fDocument->load(fBytes.get());
  if (fDocument->status() != QPdfDocument::Status::Ready || fDocument->pageCount() < 1) {
    Clear();
    return false;
  }
  fLayout = ALayout;
  return true;
}

int TPrintPages::Count() const {
  return fDocument ? fDocument->pageCount() : 0;
}

bool TPrintPages::Fits(const QPageLayout &ALayout) const {
  return fDocument && fLayout.isEquivalentTo(ALayout);
}

bool TPrintPages::Paint(QPrinter *APrinter) const {
  if (Count() == 0)
    return false;
  QPainter painter;
  if (!painter.begin(APrinter))
    return false;
  const QPageRanges ranges = APrinter->pageRanges();
  const QRectF sheet = SheetRect(APrinter);
  const double dpi = std::min<double>(APrinter->resolution(), kPageDpi);
  bool first = true;
  for (int page = 0; page < Count(); ++page) {
    if (!ranges.isEmpty() && !ranges.contains(page + 1))
      continue;
    if (!first && !APrinter->newPage())
      return false;
    first = false;
    const QSizeF points = fDocument->pagePointSize(page);
    const QImage picture = fDocument->render(page, (points * dpi / kPointsPerInch).toSize());
    if (picture.isNull())
      return false;
    painter.drawImage(Fitted(points, sheet), picture);
  }
  return painter.end();
}
