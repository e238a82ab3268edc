/*
 * Connects a mail client's toolbar, context menu and ribbon to the clip of one mail. OnConnection
 * stores the host's objects and advises this object as their event sink; the click and ribbon
 * handlers then pick one mail item and pass it to ClipMailItem. That method has CMailClipper write
 * the exchange folder and hands the resulting file to the import. Unadvise undoes a connection and
 * is shared by OnConnection, OnDisconnection and the destructor, so it must stay harmless when
 * repeated. Messages are written only while the log opened by OpenLog is open.
 */
#include "oladdin/cconnect.h"

#include "oladdin/cmailclipper.h"
#include "oladdin/qvoutlookservicesclient.h"

#include "platform/ipcmessages.h"
#include "platform/knownfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace {

const QString kButtonCaption = QStringLiteral("添加到沃叶");
const QString kButtonTooltip = QStringLiteral("将选中项目添加到沃叶");
const QString kReadRibbonID = QStringLiteral("Microsoft.Outlook.Mail.Read");
constexpr int kLogMessageMax = 999;

const QString kRibbonXml =
    QStringLiteral("<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\" "
                   "onLoad=\"Ribbon_onLoad\">\n\n"
                   "  <ribbon>\n\n"
                   "    <tabs>\n\n"
                   "      <tab idMso=\"TabReadMessage\">\n\n"
                   "        <group id=\"SimpleControls\" label=\"沃叶\">\n\n"
                   "          <button id=\"AddNote\" getImage=\"GetQuivetImage\" size=\"large\" "
                   "label=\"添加到沃叶\" onAction=\"OnAddButton\"/>\n\n"
                   "        </group>\n\n"
                   "      </tab>\n\n"
                   "    </tabs>\n\n"
                   "  </ribbon>\n\n"
                   "</customUI>\n");

// The add-in's picture: a leaf on a transparent ground, drawn at the size
// asked (16 for the command-bar face, 32 for the ribbon).
QImage QuivetPicture(int ASize) {
  QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so the ground must be cleared before painting.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2E, 0xA0, 0x5A));
  // The margin is 15% on each side: at size 16 the shape spans 2.4 to 13.6, and antialiasing
  // smooths those fractional edges.
  painter.drawEllipse(QRectF(ASize * 0.15, ASize * 0.15, ASize * 0.7, ASize * 0.7));
  return image;
}

} // namespace

// The lock is held for the object's whole life and is paired with the Unlock in the destructor;
// DllCanUnloadNow reads the same count.
CConnect::CConnect() {
  QVAddInModule::Lock();
}

CConnect::~CConnect() {
  // Covers a release without OnDisconnection: the host's objects must not keep a sink that points
  // to a deleted object.
  Unadvise();
  QVAddInModule::Unlock();
}

QVHRESULT CConnect::QueryInterface(const QVGUID &AIid, void **AObject) {
  if (!AObject)
    return QV_E_POINTER;
  *AObject = nullptr;
  // The out pointer is already null here, so a refused interface never leaves the caller with a
  // stale pointer.
  if (!(AIid == IID_IConnect || AIid == IID_IQVUnknown))
    return QV_E_NOINTERFACE;
  *AObject = static_cast<IQVConnect *>(this);
  AddRef();
  return QV_S_OK;
}

uint32_t CConnect::AddRef() {
  return ++fRefs;
}

uint32_t CConnect::Release() {
  // The count is kept in a local because fRefs is gone once the object has deleted itself.
  const uint32_t left = --fRefs;
  if (left == 0)
    delete this;
  return left;
}

QVHRESULT CConnect::OnConnection(IQVMailApp *AApplication) {
  // A second OnConnection without a disconnect would otherwise overwrite the cookies and leave the
  // first sinks advised for good.
  Unadvise();
  m_spApplication = AApplication;
  OpenLog();
  if (!m_spApplication)
    return QV_S_OK;
  fExplorer = m_spApplication->ActiveExplorer();
  IQVCommandBar *standard = fExplorer ? fExplorer->CommandBar(QStringLiteral("Standard")) : nullptr;
  m_spToolbarButton = standard ? AddCommandBarButton(standard, false, 0) : nullptr;
  // Without a toolbar button no sink is advised, yet the connection succeeds, since OnAddButton
  // takes its mail from the ribbon control. Past this check fExplorer is not null, because the
  // button was reached through it.
  if (!m_spToolbarButton)
    return QV_S_OK;
  fButtonCookie = m_spToolbarButton->Advise(this);
  m_spToolbarButton->SetEnabled(true);
  fApplicationCookie = m_spApplication->Advise(this);
  fExplorerCookie = fExplorer->Advise(this);
  return QV_S_OK;
}

QVHRESULT CConnect::OnDisconnection() {
  Unadvise();
  fLog.close();
  return QV_S_OK;
}

// A cookie of 0 means not advised, so this also works on a connection that stopped half way, and a
// second call does nothing. The sinks are withdrawn while the pointers are still set; clearing
// these first would lose the way to reach the sources.
void CConnect::Unadvise() {
  if (m_spToolbarButton && fButtonCookie)
    m_spToolbarButton->Unadvise(fButtonCookie);
  if (fExplorer && fExplorerCookie)
    fExplorer->Unadvise(fExplorerCookie);
  if (m_spApplication && fApplicationCookie)
    m_spApplication->Unadvise(fApplicationCookie);
  fButtonCookie = fExplorerCookie = fApplicationCookie = 0;
  m_spToolbarButton = m_spContextMenuButton = nullptr;
  fExplorer = nullptr;
  m_spApplication = nullptr;
}

// A ribbon id other than the read window's gets an empty text and still QV_S_OK, so it counts as
// having no custom ribbon rather than as an error.
QVHRESULT CConnect::GetCustomUI(const QString &ARibbonID, QString *ARibbonXml) {
  if (!ARibbonXml)
    return QV_E_POINTER;
  *ARibbonXml = ARibbonID == kReadRibbonID ? kRibbonXml : QString();
  return QV_S_OK;
}

QVHRESULT CConnect::Ribbon_onLoad(IQVRibbonControl *) {
  return QV_S_OK;
}

QVHRESULT CConnect::OnAddButton(IQVRibbonControl *AControl) {
  IQVInspector *window = AControl ? AControl->Context() : nullptr;
  IQVMailItem *item = window ? window->CurrentItem() : nullptr;
  if (!item || !item->IsMailItem())
    return QV_E_INVALIDARG;
  return ClipMailItem(item);
}

QVHRESULT CConnect::GetQuivetImage(IQVRibbonControl *, QImage *AImage) {
  if (!AImage)
    return QV_E_POINTER;
  *AImage = QuivetPicture(32);
  return AImage->isNull() ? QV_E_FAIL : QV_S_OK;
}

IQVCommandBarButton *CConnect::AddCommandBarButton(IQVCommandBar *ABar, bool ABeginGroup,
                                                   int APosition) {
  QVButtonProperties properties;
  properties.Caption = kButtonCaption;
  properties.TooltipText = kButtonTooltip;
  properties.Tag = QStringLiteral("Tag ") + kButtonCaption;
  properties.Face = QuivetPicture(16);
  properties.BeginGroup = ABeginGroup;
  return ABar->AddButton(properties, APosition);
}

void CConnect::OnFolderSwitch() {
  if (!m_spToolbarButton)
    return;
  const std::vector<IQVMailItem *> items = fExplorer->CurrentFolderItems();
  // Only the first item decides: an empty folder, or one whose first item is not a mail, disables
  // the button. The empty test must come first, as front() on an empty vector is undefined.
  m_spToolbarButton->SetEnabled(!items.empty() && items.front()->IsMailItem());
}

void CConnect::OnItemContextMenuDisplay(IQVCommandBar *ACommandBar,
                                        const std::vector<IQVMailItem *> &ASelection) {
  if (!ACommandBar || ASelection.size() != 1)
    return;
  // One past the present controls: on a menu of 5 the position passed is 6.
  m_spContextMenuButton = AddCommandBarButton(ACommandBar, true, ACommandBar->ControlCount() + 1);
  if (m_spContextMenuButton)
    m_spContextMenuButton->SetEnabled(true);
}

// The button passed in is ignored, because the selection alone decides what is clipped.
// ClipMailItem's result is dropped here, so a failure shows only in the log.
void CConnect::OnButtonClick(IQVCommandBarButton *) {
  const std::vector<IQVMailItem *> selection = fExplorer->Selection();
  if (selection.size() == 1 && selection.front()->IsMailItem())
    ClipMailItem(selection.front());
}

QVHRESULT CConnect::ClipMailItem(IQVMailItem *AMailItem) {
  CMailClipper clipper(AMailItem);
  QString error;
  const QString file = clipper.SaveToNewFolder(error);
  // An empty path means the clipper has already removed its folder, so there is nothing to clean
  // up.
  if (file.isEmpty()) {
    Log(error);
    return QV_E_FAIL;
  }
  for (const QString &name : clipper.SkippedAttachments())
    Log(QStringLiteral("attachment not saved: %1\n").arg(name));
  const QVHRESULT result = QVOutlookServicesImport(file, qvplatform::QVSource_Outlook);
  if (result != QV_S_OK) {
    Log(QStringLiteral("com exception:%1\n").arg(QVErrorText(result)));
    // The path of the exchange file without its name is the new folder, so the saved attachments
    // go with it.
    QDir(QFileInfo(file).path()).removeRecursively();
  }
  return result;
}

QString CConnect::LogEntry(const QString &AMessage) {
  const QDateTime now = QDateTime::currentDateTime();
  // The limit applies to the message alone: with the 26 characters of the time stamp an entry
  // reaches at most 1025. No line break is added, so the message must bring its own.
  return QStringLiteral("[") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
         QStringLiteral("] ") + AMessage.left(kLogMessageMax);
}

// A failure here leaves fLog closed, and Log then drops its messages; the add-in works on without
// a log.
void CConnect::OpenLog() {
  if (fLog.isOpen())
    return;
  const QString folder = qvplatform::KnownFolders::dataHome() + QStringLiteral("/tovik");
  if (!qvplatform::KnownFolders::makeFolders(folder))
    return;
  fLog.setFileName(folder + QStringLiteral("/QuivetOlAddin.log"));
  if (!fLog.open(QIODevice::Append | QIODevice::Text))
    return;
  fLog.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CConnect::Log(const QString &AMessage) {
  if (!fLog.isOpen())
    return;
  fLog.write(LogEntry(AMessage).toUtf8());
  // Hands each entry to the system at once, so it is not lost in the buffer if the host process
  // dies.
  fLog.flush();
}
