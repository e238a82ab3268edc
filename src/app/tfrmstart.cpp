// The start window; see tfrmstart.h.
#include "app/tfrmstart.h"

#include "ui/theme/tdatamodulenote.h"
#include "ui/theme/themeart.h"

#include "base/settings/tusersettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

namespace {

// The leaf, the name and the version, centred on the window's paper.
class StartPanel : public TvgVisualObject {
public:
  StartPanel(QWidget *AParent, const QString &AVersionText)
      : TvgVisualObject(AParent), fVersionText(AVersionText), fLogo(themeart::Logo(72)) {
    setObjectName(QStringLiteral("StartPanel"));
    SetHitTest(false);
  }

protected:
  // Heights are fixed while x positions follow the panel's width: at a width of 480 the centre is
  // 240 and the 72-wide leaf spans 204 to 276. Each text starts from a fresh copy of font(), so
  // the title's size and bold don't carry over to the lines below.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    TvgStyleRegistry &style = TvgStyleRegistry::Instance();
    const double centre = width() / 2.0;
    painter.drawPixmap(QRectF(centre - 36, 34, 72, 72), fLogo, fLogo.rect());

    QFont title = font();
    title.setPixelSize(28);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(style.Brush(QStringLiteral("brWindowBorder")).MainColor());
    painter.drawText(QRectF(0, 116, width(), 40), Qt::AlignCenter, QStringLiteral("沃叶记事"));

    QFont line = font();
    line.setPixelSize(14);
    painter.setFont(line);
    painter.setPen(QColor(0x6b, 0x74, 0x7e));
    painter.drawText(QRectF(0, 158, width(), 24), Qt::AlignCenter,
                     QStringLiteral("永不丢失的云中记事本"));

    painter.setPen(QPen(style.Brush(QStringLiteral("brWindowBorderInner")).MainColor(), 1));
    // The half pixel puts the 1-wide pen over the middle of row 200; at 200.0 antialiasing would
    // smear the line over two rows.
    painter.drawLine(QPointF(centre - 90, 200.5), QPointF(centre + 90, 200.5));
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(QColor(0x8a, 0x92, 0x9b));
    painter.drawText(QRectF(0, 210, width(), 24), Qt::AlignCenter, fVersionText);
    if (!fStatusText.isEmpty()) {
      painter.setPen(QColor(0x4a, 0x55, 0x60));
      painter.drawText(QRectF(0, 236, width(), 24), Qt::AlignCenter, fStatusText);
    }
  }

public:
  // update() only queues a repaint, so the text appears once the event loop runs again.
  void SetStatusText(const QString &AText) {
    fStatusText = AText;
    update();
  }

private:
  QString fVersionText;
  QString fStatusText;
  QPixmap fLogo;
};

// Keeps a module that is already there, with its theme; only a new one gets the theme of a
// default-made TUserSettings.
void EnsureThemeDataModule(TQVBaseApp *App) {
  if (DataModuleNote != nullptr)
    return;
  auto *module = new TDataModuleNote(App);
  module->setParent(QCoreApplication::instance());
  module->SetTheme(TUserSettings().Theme);
}

} // namespace

// The comma expression makes the theme module before TfrmBase is constructed; a call in the body
// would come too late for the base.
TfrmStart::TfrmStart(TQVBaseApp *App, const QString &AProductVersion)
    : TfrmBase(nullptr, (EnsureThemeDataModule(App), App), nullptr) {
  setObjectName(QStringLiteral("frmStart"));
  setWindowTitle(QStringLiteral("沃叶"));
  SetvgCaption(QStringLiteral("沃叶记事"));
  AddFormCloseButton();
  AddFormMinButton();
  AdjustFormButtonLayout();
  auto *panel = new StartPanel(ClientLayout(), QStringLiteral("QUIVET V") + AProductVersion);
  panel->SetAlign(TvgAlign::Client);
  fPanel = panel;
  setFixedSize(480, 300);
  BaseFormUpdateWindowRgn(5);
}

void TfrmStart::SetStatusText(const QString &AText) {
  // The cast holds because the constructor puts nothing but a StartPanel in fPanel.
  static_cast<StartPanel *>(fPanel)->SetStatusText(AText);
}

void TfrmStart::closeEvent(QCloseEvent *AEvent) {
  TfrmBase::closeEvent(AEvent);
  // An owner that closes the window without ending the program clears OnClosed first, as
  // TQVApp::CloseStartForm does.
  if (OnClosed)
    OnClosed();
}
