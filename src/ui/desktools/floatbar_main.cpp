// The toolbar's logo menu and lists (see floatbar_main.h).
#include "ui/desktools/floatbar_main.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/qvopenlink.h"
#include "ui/controls/tvgmenus.h"
#include "ui/desktools/quivet_app_outlink.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

// Owned by the user and writable by nobody else.
bool IsPrivatePath(const QString &APath) {
  // The existence test comes first, since a missing file has no meaningful owner. By mode, 0644
  // passes and 0664 fails on the group's write bit.
  const QFileInfo info(APath);
  return info.exists() && info.ownerId() == uint(getuid()) &&
         !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

std::unique_ptr<QList<TApplicationEntry>> ReadListFile(const QString &AFile) {
  // Whoever can write to a folder can replace the files in it, so the file's own permissions are
  // not enough.
  if (!IsPrivatePath(AFile) || !IsPrivatePath(QFileInfo(AFile).absolutePath()))
    return nullptr;
  QFile file(AFile);
  if (!file.open(QIODevice::ReadOnly))
    return nullptr;
  // The read stops at MaxListBytes. A longer file is normally cut inside the document, which the
  // parser reports as an error, so it gives no list rather than a partial one.
  QList<TApplicationEntry> entries =
      ReadApplicationList(file.read(TDownloadApplicationsThread::MaxListBytes));
  if (entries.isEmpty())
    return nullptr;
  return std::make_unique<QList<TApplicationEntry>>(std::move(entries));
}

void AddEntries(QAction *ASubMenu, const QList<TApplicationEntry> &AEntries,
                const std::function<void(const QString &)> &AOpen) {
  for (const TApplicationEntry &entry : AEntries) {
    // The action is triggered after this loop has ended, so the lambda keeps its own copies of the
    // address and the opener.
    const QString url = entry.Url;
    AddSubMenuItem(ASubMenu, entry.Name, QString(), 0, [AOpen, url] { AOpen(url); });
  }
}

} // namespace

bool IsWebAddress(const QString &AUrl) {
  const QUrl url(AUrl.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

QList<TApplicationEntry> ReadApplicationList(const QByteArray &ABytes, bool *AIsList) {
  QList<TApplicationEntry> entries;
  QXmlStreamReader xml(ABytes);
  int depth = 0;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // The root raises depth to 1 and its children to 2, so deeper elements are passed over. The
      // increment happens even for skipped elements, which keeps it in step with the decrement at
      // each end tag.
      if (++depth != 2)
        continue;
      const QString name = xml.attributes().value(QLatin1String("name")).toString().trimmed();
      const QString url = xml.attributes().value(QLatin1String("url")).toString().trimmed();
      if (!name.isEmpty() && IsWebAddress(url))
        entries.append({name, url});
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  // An error anywhere also discards the entries read before it. A well-formed document without a
  // usable entry returns an empty list too, and AIsList tells the two cases apart.
  const bool isList = !xml.hasError();
  if (AIsList)
    *AIsList = isList;
  return isList ? entries : QList<TApplicationEntry>();
}

TFloatBar_Bar::TFloatBar_Bar(TQVBaseApp *App, TfrmFloatingToolbar *AFloatBarForm)
    : TQVUIBaseAppFloatBar(App), fFloatBarForm(AFloatBarForm) {}

TFloatBar_Bar::~TFloatBar_Bar() {
  // A logo pop-up still open points into the menu that goes now.
  if (fApp->UI() && fLogoMenu && fApp->UI()->VGPopMenu())
    fApp->UI()->CloseVGPopMenu();
}

// Runs at each menu build. A loaded list is kept and not read again; one that failed or was empty
// stays null and is tried again at the next menu.
void TFloatBar_Bar::ReadLists() {
  const QString folder = TDownloadApplicationsThread::ListFolder(fApp);
  if (folder.isEmpty())
    return;
  if (!fApplications)
    fApplications = ReadListFile(folder + QStringLiteral("applications.xml"));
  if (!fMobiles)
    fMobiles = ReadListFile(folder + QStringLiteral("mobiles.xml"));
}

void TFloatBar_Bar::OpenUrl(const QString &AUrl) {
  // The address is checked again just before it is handed on, whichever opener is in use.
  if (!IsWebAddress(AUrl))
    return;
  if (OnOpenUrl)
    OnOpenUrl(AUrl);
  else
    OpenUntrustedLink(AUrl, QString());
}

void TFloatBar_Bar::BuildLogoMenu(QMenu *AMenu) {
  TQVBaseAppUIMgr *ui = fApp->UI();
  ReadLists();
  AddMenuItem(AMenu, QStringLiteral("显示沃叶"), QString(), [ui] { ui->ShowQuivetEvent(nullptr); });
  AddMenuItem(AMenu, QStringLiteral("隐藏工具条"), QString(),
              [ui] { ui->SwitchToolBarEvent(nullptr); });
  const auto open = [this](const QString &AUrl) { OpenUrl(AUrl); };
  // The two lists share one separator: it precedes the first list present, and there is none here
  // when both are missing.
  bool separated = false;
  if (fApplications && !fApplications->isEmpty()) {
    AMenu->addSeparator();
    separated = true;
    AddEntries(AddMenuItem(AMenu, QStringLiteral("精品应用"), QString(), {}), *fApplications, open);
  }
  if (fMobiles && !fMobiles->isEmpty()) {
    if (!separated)
      AMenu->addSeparator();
    AddEntries(AddMenuItem(AMenu, QStringLiteral("沃叶手机客户端"), QString(), {}), *fMobiles,
               open);
  }
  AddMenuItem(AMenu, QStringLiteral("设置"), QString(),
              [ui] { ui->ShowSettingFormEvent(nullptr); });
  AMenu->addSeparator();
  AddMenuItem(AMenu, QStringLiteral("关于"), QString(), [ui] { ui->ShowAboutFormEvent(nullptr); });
}

void TFloatBar_Bar::ShowLogoMenu(QWidget *AAnchor) {
  TQVBaseAppUIMgr *ui = fApp->UI();
  if (!ui)
    return;
  // The old pop-up goes first: its rows point into the old menu.
  ui->CloseVGPopMenu();
  fLogoMenu = std::make_unique<QMenu>();
  BuildLogoMenu(fLogoMenu.get());
  TvgMenuPopup *popup = CreateVgPopupMenu(fApp, fLogoMenu.get(), nullptr);
  if (!popup)
    return;
  // The pop-up overlaps the anchor's lower left corner: for an anchor 40 high, the point is (-8,
  // 32) in its coordinates, mapped to the screen.
  popup->PlacementRectangle =
      QRect(AAnchor->mapToGlobal(QPoint(-8, AAnchor->height() - 8)), popup->size());
  // Ownership passes to the UI manager before the pop-up is shown; popup is only a borrowed
  // pointer from here on.
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  popup->PopupNoFocus();
}
