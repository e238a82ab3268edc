// The note information pop-up; see tnoteinfopaneljuictrl.h.
#include "ui/dialogs/tnoteinfopaneljuictrl.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QLineEdit>
#include <QUrl>

#include <qrencode.h>

#include <memory>

namespace {

// Shows one note's details in a pop-up and saves edits to its source address. AfterLoadJui binds
// the controls, which Initialize, StoreSourceUrl and the button handler then work through. Execute
// fills the window through Initialize, then moves and shows it, while StartCheckHide adds a timer
// task that closes it once the pointer has left or the note is gone. Between calls the controller
// keeps the note's local id and share address, not the record, so Note() searches the store anew
// on each use.
constexpr int kQuietZone = 4;

// A TDateTime is local time in days since 1899-12-30.
QString TimeText(TDateTime ATime) {
  // A day has 86400000 ms, so 1.5 gives 1899-12-31 12:00. Rounding matters because a binary
  // fraction of a day can fall just short of a whole minute, and cutting it off would show the
  // minute before.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  return epoch.addMSecs(qRound64(ATime * 86400000.0)).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

} // namespace

QImage MakeQRCodeImage(const QString &AText) {
  const QByteArray bytes = AText.toUtf8();
  // Version 0 lets the library pick the smallest symbol that fits, and level L leaves the most
  // room for data. The result belongs to the caller and must go back through QRcode_free, which
  // the deleter does on every return. Text too long for a symbol gives null.
  std::unique_ptr<QRcode, void (*)(QRcode *)> code(
      QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L), QRcode_free);
  if (!code)
    return {};
  // The quiet zone counts on both sides: a 21-module code becomes 29 modules, so the picture is 58
  // x 58 pixels.
  const int modules = code->width + 2 * kQuietZone;
  QImage image(modules * 2, modules * 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  // Only the lowest bit of each data byte says whether the module is black; the other bits must be
  // masked off. Module (0, 0) lands on pixels 8 and 9 in both directions.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1)
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            image.setPixel((x + kQuietZone) * 2 + dx, (y + kQuietZone) * 2 + dy, qRgb(0, 0, 0));
  return image;
}

bool IsOpenableWebAddress(const QString &AText) {
  const QUrl url(AText.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// Both hooks get a default here because they are called without a test for being set, and calling
// an empty std::function throws.
TNoteInfoPanelJuiCtrl::TNoteInfoPanelJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned), CursorPos([] { return QCursor::pos(); }),
      OpenAddress([](const QString &AAddress) { ShellOpen(AAddress); }) {}

// The task may still be listed by the timer: it is defused so that it can
// never call into the freed pop-up.
TNoteInfoPanelJuiCtrl::~TNoteInfoPanelJuiCtrl() {
  // The pointer is copied first because StopHideCheck clears the field.
  PNormalTimerTask task = fActionTimerTask;
  StopHideCheck();
  if (task) {
    task->OnTimerEvent = nullptr;
    task->ObjectParam = nullptr;
  }
}

// Also called from the task's own handler, which must stay intact while it
// runs: the timer drops the finished task at its next tick.
void TNoteInfoPanelJuiCtrl::StopHideCheck() {
  // Clearing the field lets StartCheckHide add a new task later, and makes a second call here do
  // nothing.
  PNormalTimerTask task = fActionTimerTask;
  fActionTimerTask = nullptr;
  if (!task)
    return;
  task->IsLoop = false;
  task->ActiveStatus = TimerTaskFinished;
}

PRT_Note TNoteInfoPanelJuiCtrl::Note() const {
  // An id of 0 means that no note has been loaded yet, so the store is not searched.
  TQVBaseLocalNoteStore *notes = NoteStoreOf(Form() ? Form()->User() : nullptr);
  return notes && fNoteLocalID != 0 ? notes->FindNoteByLocalID(fNoteLocalID) : nullptr;
}

void TNoteInfoPanelJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  TNoteInfoPanelJuiData &d = fNoteInfoPanelJuiData;
  d.Text_CreateTime = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtCreateTime"));
  d.Text_UpdateTime = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtUpdateTime"));
  d.Text_SrcUrl = BindVgControl<QLineEdit>(*this, QStringLiteral("txtSrcUrl"));
  d.Text_ShareStatus = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtShareStatus"));
  d.Text_SyncStatus = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtSyncStatus"));
  d.Image_QRCode = BindVgControl<TvgQVJuiImage>(*this, QStringLiteral("imgQRCode"));
  d.Text_ShareAddr = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtShareAddr"));
  d.Button_CopyShareAddr = FindVgObject(QStringLiteral("btnCopyShareAddr"));
  d.Button_OpenSrcUrl = FindVgObject(QStringLiteral("btnOpenSrcUrl"));
  d.Label_ShareAddr = FindVgObject(QStringLiteral("lblShareAddr"));
  d.Label_QRCode = FindVgObject(QStringLiteral("lblQRCode"));
  // The box is also the connection's context, so the connection ends with the box.
  if (d.Text_SrcUrl)
    QObject::connect(d.Text_SrcUrl, &QLineEdit::editingFinished, d.Text_SrcUrl,
                     [this] { StoreSourceUrl(); });
  // The address text must receive mouse events itself to be clickable. Its click takes the same
  // path as a button, under the control's own name.
  if (auto *address = qobject_cast<TvgQVJuiText *>(d.Text_ShareAddr.data())) {
    address->setCursor(Qt::PointingHandCursor);
    address->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    OnControlClick(address, [this] { DoButtonClickEvent(QStringLiteral("txtShareAddr")); });
  }
  if (d.Button_CopyShareAddr)
    d.Button_CopyShareAddr->setCursor(Qt::PointingHandCursor);
}

// Filling comes before showing, so the window appears with its text and height already set.
void TNoteInfoPanelJuiCtrl::Execute(PRT_Note ANote, int X, int Y) {
  Initialize(ANote);
  if (auto *window = dynamic_cast<QWidget *>(Form()))
    window->move(X, Y);
  if (Form())
    Form()->ShowForm(nullptr);
}

void TNoteInfoPanelJuiCtrl::Initialize(PRT_Note ANote) {
  if (!ANote)
    return;
  fNoteLocalID = ANote->BaseObj.ObjMemID;
  TNoteInfoPanelJuiData &d = fNoteInfoPanelJuiData;
  TQVBaseLocalObjectsStore *store =
      Form() && Form()->User() ? Form()->User()->LocalStore() : nullptr;
  TQVBaseLocalCategoryStore *categories = store ? store->Categories() : nullptr;
  // An unknown access is worked out from the category tree and written back into the record. The
  // walk goes upwards and stops at the first virtual category; if that is neither the private nor
  // the public root, the access stays unknown.
  if (ANote->RemoteInfo.Access == noteUnknown && categories) {
    for (PRT_Category c = ANote->NoteCategory; c; c = c->ParentCategory) {
      if (c->RemoteInfo.CatType != ctVirtualCategory)
        continue;
      if (c == categories->PrivateRoot())
        ANote->RemoteInfo.Access = notePrivate;
      else if (c == categories->PublicRoot())
        ANote->RemoteInfo.Access = notePublic;
      break;
    }
  }
  // A public category directly above the note is enough, even when the note's own access is
  // private.
  const bool shared = ANote->RemoteInfo.Access == notePublic ||
                      (ANote->NoteCategory && ANote->NoteCategory->RemoteInfo.Access == calPublic);
  SetVgControlText(d.Text_CreateTime, TimeText(ANote->RemoteInfo.CreatedTime));
  SetVgControlText(d.Text_UpdateTime, TimeText(ANote->RemoteInfo.UpdatedTime));
  SetVgControlText(d.Text_ShareStatus, shared ? QStringLiteral("共享") : QStringLiteral("私有"));
  SetVgControlText(d.Text_SyncStatus, ANote->LocalInfo.SyncOp != soLocalNone
                                          ? QStringLiteral("待同步")
                                          : QStringLiteral("已同步"));
  SetVgControlText(d.Text_SrcUrl, ANote->RemoteInfo.SourceUrl);
  if (d.Button_OpenSrcUrl)
    d.Button_OpenSrcUrl->setEnabled(IsOpenableWebAddress(ANote->RemoteInfo.SourceUrl));
  TQVBaseLocalNoteStore *notes = store ? store->Notes() : nullptr;
  // The address is emptied for an unshared note, so that one from an earlier note cannot be copied
  // or opened.
  fShareAddress = shared && notes ? notes->GetNotePublicUrl(ANote) : QString();
  SetVgControlText(d.Text_ShareAddr, fShareAddress);
  for (QWidget *part : {d.Text_ShareAddr.data(), d.Button_CopyShareAddr.data(),
                        d.Label_ShareAddr.data(), d.Label_QRCode.data(), d.Image_QRCode.data()})
    SetVgVisible(part, shared);
  // For an unshared note the picture is not replaced, only hidden with the other share controls
  // above.
  if (auto *image = qobject_cast<TvgQVJuiImage *>(d.Image_QRCode.data()); image && shared) {
    image->SetStretched(true);
    image->SetPicture(QPixmap::fromImage(MakeQRCodeImage(fShareAddress)));
  }
  auto *window = dynamic_cast<QWidget *>(Form());
  // With the share controls hidden, the window takes the form's second height; zero or less means
  // none is set and the size stays.
  if (!shared && window && Form()->Height2() > 0)
    window->resize(window->width(), Form()->Height2());
}

void TNoteInfoPanelJuiCtrl::StoreSourceUrl() {
  QLineEdit *box = fNoteInfoPanelJuiData.Text_SrcUrl;
  PRT_Note note = Note();
  TQVBaseLocalNoteStore *notes = NoteStoreOf(Form() ? Form()->User() : nullptr);
  // The comparison keeps the frequent timer calls from saving each time: after one save the record
  // equals the box, and the next call returns here.
  if (!box || !note || !notes || box->text() == note->RemoteInfo.SourceUrl)
    return;
  // The record must hold the new text and its change marks before SaveChange is called; the main
  // window is told to refresh its list last.
  note->RemoteInfo.SourceUrl = box->text();
  MarkNoteChanged(note);
  MarkNoteSyncUpdate(note, true);
  notes->SaveChange(nullptr, note, false);
  PostMainFormCmd(App(), QuivetMainFormCmd_UpdateUINoteList);
}

// Repeated calls keep the one running task.
void TNoteInfoPanelJuiCtrl::StartCheckHide() {
  if (fActionTimerTask || !App())
    return;
  fActionTimerTask = App()->AddTimerTask(HideCheckMs, QStringLiteral("NoteInfoHideCheck"));
  if (!fActionTimerTask)
    return;
  // The status is set last, so the task already has its handler when it becomes armed.
  fActionTimerTask->IsLoop = true;
  fActionTimerTask->OnTimerEvent = [this](PNormalTimerTask ATask) { tmrHideCheckTimer(ATask); };
  fActionTimerTask->ActiveStatus = TimerTaskArmed;
}

void TNoteInfoPanelJuiCtrl::tmrHideCheckTimer(PNormalTimerTask) {
  auto *window = dynamic_cast<QWidget *>(Form());
  if (!window)
    return;
  // A note freed or deleted meanwhile takes the pop-up with it.
  const bool noteGone = Note() == nullptr;
  // A hidden window skips the pointer test and goes straight to closing.
  if (window->isVisible() && !noteGone) {
    StoreSourceUrl();
    // The frame is widened by 2 pixels left, right and below and by 4 above, so a pointer just off
    // the edge does not close it. A frame 200 wide at x = 100 accepts x from 98 to 301.
    const QRect area = window->frameGeometry().adjusted(-2, -4, 2, 2);
    if (area.contains(CursorPos()))
      return;
  }
  // The task is stopped before the window closes, so no further check is due. The store call after
  // it matters for a window that was already hidden; otherwise the text was stored above and it
  // returns at once.
  StopHideCheck();
  if (!noteGone)
    StoreSourceUrl();
  Form()->HideForm(nullptr);
  Form()->CloseForm(nullptr);
}

bool TNoteInfoPanelJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName))
    return true;
  const QString name = AButtonName.toLower();
  if (name == QLatin1String("btnopensrcurl")) {
    // The address comes from the box rather than the record, so an edit not yet stored is what
    // opens. A refused address still counts as a handled click.
    const QString address = fNoteInfoPanelJuiData.Text_SrcUrl
                                ? fNoteInfoPanelJuiData.Text_SrcUrl->text().trimmed()
                                : QString();
    if (IsOpenableWebAddress(address))
      OpenAddress(QUrl(address, QUrl::StrictMode).toString(QUrl::FullyEncoded));
    return true;
  }
  if (name == QLatin1String("btncopyshareaddr")) {
    if (!fShareAddress.isEmpty())
      if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(fShareAddress);
    return true;
  }
  if (name == QLatin1String("txtshareaddr")) {
    if (IsOpenableWebAddress(fShareAddress))
      OpenAddress(fShareAddress);
    return true;
  }
  return false;
}
