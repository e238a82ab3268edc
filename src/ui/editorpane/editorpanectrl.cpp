// The editor pane controller; the twins' differences and the record rules
// are in the header.
#include "ui/editorpane/editorpanectrl.h"

#include "ui/editorpane/mainform_editor.h"
#include "ui/editorpane/noteeditor_editor.h"
#include "ui/editorpane/qvui_notecatcombo.h"

#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/tvgmenus.h"
#include "ui/editor/qvui_editor.h"
#include "ui/formbase/tfrmqvbase.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/forms/juialign.h"
#include "ui/forms/juicontrols.h"
#include "ui/theme/tdatamodulenote.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/bases/tqvuibasemain_category.h"
#include "base/bases/tqvuibasemain_notelist.h"
#include "base/db/writefolder.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include "platform/windowregistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Sets a flag for the life of the scope.
class TFlagScope {
public:
  // The destructor writes false, not the value found on entry, so two scopes over the same flag
  // must not nest: the inner one would clear the flag while the outer one still counts on it.
  explicit TFlagScope(bool &AFlag) : fFlag(AFlag) { fFlag = true; }
  ~TFlagScope() { fFlag = false; }
  // Copying is barred because a copy's destructor would clear the flag before the scope that set
  // it has ended.
  TFlagScope(const TFlagScope &) = delete;
  TFlagScope &operator=(const TFlagScope &) = delete;

private:
  bool &fFlag;
};

// A row keeps the attachment's ObjMemID rather than a pointer, and AttachOfItem looks the record
// up again on each use, so a row does not hold on to a record that has since been freed.
constexpr int AttachIDRole = Qt::UserRole + 1;
constexpr int AttachSizeRole = Qt::UserRole + 2;
constexpr int AttachItemWidth = 142;
constexpr int AttachItemHeight = 48;
// The default for the list's Columns property and thereby an upper bound: ShownAttachColumns
// lowers it when the panel is too narrow.
constexpr int AttachColumns = 6;
// A dynamic Qt property. A list handed in by the host may carry its own value, and the constructor
// then leaves that value alone.
const char *const ColumnsProperty = "Columns";

// TDateTime counts days from 30 December 1899, with the time of day as the fraction. A day has
// 86400000 ms, so 0.5 adds 43200000 ms. Rounding instead of truncating keeps a value that lies
// just under a whole millisecond from losing it.
QDateTime ToQDateTime(TDateTime ATime) {
  return QDateTime(QDate(1899, 12, 30), QTime(0, 0))
      .addMSecs(static_cast<qint64>(std::llround(ATime * 86400000.0)));
}

// Tries the control types one after the other. A null control, which Control returns for a name
// the form lacks, fails all three casts, so callers need no test of their own.
void SetControlText(QWidget *AControl, const QString &AText) {
  if (auto *text = qobject_cast<TvgQVJuiText *>(AControl))
    text->SetText(AText);
  else if (auto *label = qobject_cast<QLabel *>(AControl))
    label->setText(AText);
  else if (auto *edit = qobject_cast<QLineEdit *>(AControl))
    edit->setText(AText);
}

// The one test for what counts as a visible attachment. DoUIUpdateAttachs uses it for the rows,
// the count and the total size together, so the three agree.
bool IsListedAttach(PRT_Attach AAttach) {
  return AAttach && !IsAttachGone(AAttach) && AAttach->RemoteInfo.AttachType == attAttachment;
}

// Encrypted and without a password session: the prompt is shown.
bool IsLockedNote(PRT_Note ANote) {
  // A null note gives false, which is not the same as "open": callers that go on to read the note
  // test for null first.
  return ANote && ANote->RemoteInfo.IsEncrypted && !ANote->PasswordSession;
}

// Judges by the name alone, without reading the file. Only the last suffix counts and case does
// not matter: "scan.old.JPG" has the suffix "jpg" and is a picture.
bool IsPicture(const QString &AName) {
  static const QStringList pictures = {QStringLiteral("jpg"), QStringLiteral("png"),
                                       QStringLiteral("jpeg"), QStringLiteral("bmp"),
                                       QStringLiteral("gif")};
  return pictures.contains(QFileInfo(AName).suffix().toLower());
}

// A picture from a file of the store, decoded with a size limit.
QPixmap LoadThumb(const QString &AFile) {
  // A missing or unreadable file yields a null pixmap, which both callers test before they use the
  // result.
  if (AFile.isEmpty() || !QFileInfo(AFile).isFile())
    return {};
  QImageReader reader(AFile);
  // The limit is in megabytes. An image that would need more memory than that when decoded makes
  // read() fail, and the file is then treated like one that is not a picture.
  reader.setAllocationLimit(64);
  const QImage image = reader.read();
  return image.isNull() ? QPixmap()
                        : QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
}

// The desktop's icon for the name's type; a desktop without an icon theme
// has none, and the row then shows the style's plain file, never nothing.
QIcon FileTypeIcon(const QString &AName) {
  // MatchExtension looks only at the name, so an attachment that has not been downloaded still
  // gets the icon of its type.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(AName, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull())
    icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull())
    icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return icon;
}

// The rows of AList that show the attachment AAttachID take the picture of
// AThumbFile, once it has been made.
void ShowMadeThumb(QListWidget *AList, int32_t AAttachID, const QString &AThumbFile) {
  // If no thumbnail came about, the row keeps the file type icon that MakeAttachItem gave it.
  const QPixmap thumb = LoadThumb(AThumbFile);
  if (thumb.isNull())
    return;
  // The list may have been cleared and refilled between the request and this call, so rows are
  // matched by id instead of by a remembered item. When no row matches, nothing happens.
  for (int i = 0; i < AList->count(); ++i)
    if (QListWidgetItem *item = AList->item(i); item->data(AttachIDRole).toInt() == AAttachID)
      item->setIcon(QIcon(thumb));
}

// Paints one attachment: picture, name without extension, size.
class TAttachItemPainter : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
             const QModelIndex &AIndex) const override {
    // The painter is shared by all the rows, so pen, brush and font are saved here and put back by
    // restore() at the end. An early return between the two would leak them into the next row.
    APainter->save();
    // Two pixels are left free on each side, so neighbouring frames stand four apart. A cell of
    // 142 by 48 leaves a frame of 138 by 44.
    const QRect r = AOption.rect.adjusted(2, 2, -2, -2);
    if (AOption.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
      APainter->setPen(QColor(0xc8, 0xcc, 0xd1));
      // A row that is both selected and under the mouse takes the selected colour.
      APainter->setBrush(AOption.state & QStyle::State_Selected ? QColor(0xe6, 0xee, 0xf6)
                                                                : QColor(0xf4, 0xf7, 0xfa));
      APainter->drawRoundedRect(r, 3, 3);
    }
    const QIcon icon = AIndex.data(Qt::DecorationRole).value<QIcon>();
    // The picture is a 32 pixel square centred vertically: in a frame 44 high it starts (44 - 32)
    // / 2 = 6 below the top.
    const QRect pic(r.left() + 4, r.top() + (r.height() - 32) / 2, 32, 32);
    if (!icon.isNull())
      icon.paint(APainter, pic);
    // The text takes what the picture leaves. For the 138 by 44 frame that is 92 wide and 36 high,
    // split below into two lines of 18: the name above, the size underneath.
    const QRect text(pic.right() + 6, r.top() + 4, r.right() - pic.right() - 10, r.height() - 8);
    QFont font = AOption.font;
    font.setPixelSize(12);
    APainter->setFont(font);
    APainter->setPen(QColor(0x33, 0x33, 0x33));
    // Measured with the very font that is drawn. With other metrics the elided name would come out
    // too long or too short for the text area.
    const QFontMetrics metrics(font);
    APainter->drawText(
        text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(AIndex.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    APainter->setPen(QColor(0x8a, 0x8f, 0x99));
    APainter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       AIndex.data(AttachSizeRole).toString());
    APainter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
    // Has to match the grid size set in the constructor and the width ShownAttachColumns divides
    // by. If they differ, the panel's height is worked out for another number of rows than the
    // list shows.
    return {AttachItemWidth, AttachItemHeight};
  }
};

} // namespace

QString PaneCreatedText(double ATime) {
  return QStringLiteral("创建时间 ") +
         ToQDateTime(ATime).toString(QStringLiteral("yyyy/MM/dd hh:mm"));
}

QString PaneUpdatedText(double ATime) {
  return QStringLiteral("更新时间 ") +
         ToQDateTime(ATime).toString(QStringLiteral("yyyy/MM/dd hh:mm"));
}

// A kilobyte is 1000 bytes here, rounded to the nearest: 1499 gives 1 and 1500 gives 2. A body of
// 400 bytes gives 0, or 1 when AAtLeastOne is set.
QString PaneSizeText(int64_t ASize, bool AAtLeastOne) {
  int64_t kb = std::llround(static_cast<double>(ASize) / 1000.0);
  if (AAtLeastOne)
    kb = std::max<int64_t>(kb, 1);
  return QStringLiteral("大小 %1 KB").arg(kb);
}

QString PaneAttachListInfo(int ACount, int64_t ATotalSize) {
  return QStringLiteral("共 %1 个附件 (%2)").arg(ACount).arg(FormatFileSizeText(ATotalSize));
}

// Collapsed or empty, the panel is just its header. Otherwise each row adds the item height plus
// 10, for two rows at most, and the result is at least 100. With a header of 32 and items of 48 in
// 6 columns, 7 items need 2 rows: 32 + 58 * 2 = 148. One item would give 90 and is raised to 100;
// 20 items stay at 148 and the list scrolls.
int PaneAttachPanelHeight(int AHeaderHeight, int ACount, int AColumns, int AItemHeight,
                          bool AExpanded) {
  if (!AExpanded || ACount <= 0)
    return AHeaderHeight;
  // Keeps the division below from dividing by zero when the column count is missing.
  const int columns = std::max(AColumns, 1);
  // Integer division that rounds up: 6 items in 6 columns give 11 / 6 = 1 row, 7 items give 12 / 6
  // = 2.
  const int rows = (ACount + columns - 1) / columns;
  return std::max(AHeaderHeight + (AItemHeight + 10) * std::min(rows, 2), 100);
}

// --- Qt side: connections and event filters, dying with the pane ------------------

class TEditorPaneEvents : public QObject {
public:
  // Besides filtering events, this object is the context of the connections made in WireControls,
  // and QPointers to it tell menu actions and dialog code whether the pane still exists. Resetting
  // it in the pane's destructor therefore ends all three at once.
  explicit TEditorPaneEvents(TEditorPaneCtrl *APane) : fPane(APane) {}

  // Watches AControl; ARole says what its events mean.
  enum TRole { roleTitle, roleAttachList, rolePwdCheck, rolePwd, roleShare };
  // The role is stored on the widget itself, so a widget has one role and a second call with
  // another role replaces the first. Null is accepted because forms differ in the controls they
  // have.
  void Watch(QWidget *AControl, TRole ARole) {
    if (!AControl)
      return;
    AControl->setProperty("qvPaneRole", int(ARole));
    AControl->installEventFilter(this);
  }

  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    const QEvent::Type type = AEvent->type();
    const QVariant role = AWatched->property("qvPaneRole");
    // Without an editor the watched events just pass through. The branches below rely on this test
    // and use fEditor without one of their own.
    if (!role.isValid() || !fPane->fEditor)
      return false;
    switch (role.toInt()) {
    case roleTitle:
      return TitleEvent(type, AEvent);
    case roleAttachList:
      return AttachListEvent(type, AEvent);
    case rolePwdCheck:
      // Acts on the release and still returns false, so the control goes on to handle its own
      // click.
      if (type == QEvent::MouseButtonRelease)
        fPane->fEditor->CheckNotePwdEvent(nullptr);
      return false;
    case roleShare:
      if (type == QEvent::MouseButtonPress) {
        auto *w = static_cast<QWidget *>(AWatched);
        // The menu opens 8 pixels left of the control and 8 above its lower edge: for a control 30
        // high, at (-8, 22) in its own coordinates.
        fPane->PopupMenu(fPane->ShareMenuItems(), w->mapToGlobal(QPoint(-8, w->height() - 8)));
      }
      return false;
    default:
      break;
    }
    // Only the password box gets this far, since the other roles have returned above.
    if (type == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(AEvent);
      // Qt's codes for special keys lie above 16 bits: Key_Return is 0x01000004 and would be cut
      // down to 4. Return and keypad Enter are therefore mapped to 13 by hand, while a letter such
      // as Key_A (0x41) passes through unchanged.
      uint16_t code = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                          ? 13
                          : static_cast<uint16_t>(key->key() & 0xffff);
      // Keys that produce no text, such as the arrows, are passed on with a zero character.
      char16_t ch = key->text().isEmpty() ? u'\0' : key->text().at(0).unicode();
      fPane->fEditor->edNotePwdKeyDownEvent(nullptr, code, ch, TShiftState{});
    }
    return false;
  }

private:
  // True means the event ends here; false lets the line edit carry on with its normal handling.
  bool TitleEvent(QEvent::Type AType, QEvent *AEvent) {
    QLineEdit *box = fPane->TitleBox();
    switch (AType) {
    case QEvent::MouseButtonDblClick:
      // Takes the whole title. Returning true keeps the line edit from selecting just the word
      // under the pointer afterwards.
      box->selectAll();
      return true;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent *>(AEvent)->matches(QKeySequence::SelectAll)) {
        box->selectAll();
        return true;
      }
      if (static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Tab) {
        // The caret moves into the note.
        fPane->DoUISetFocusContent(nullptr);
        // Swallowing the key stops Qt from moving the focus to the next control in tab order,
        // which would take it away from the note again.
        return true;
      }
      return false;
    case QEvent::FocusOut:
      // Only the main window fills in a default title on leaving the box; a note window leaves an
      // emptied box as it is.
      if (fPane->fKind == TEditorPaneKind::MainWindow)
        fPane->NoteTitleExit();
      return false;
    default:
      return false;
    }
  }

  bool AttachListEvent(QEvent::Type AType, QEvent *AEvent) {
    switch (AType) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Enter and move events both derive from QDropEvent, so one cast serves both.
      auto *drag = static_cast<QDropEvent *>(AEvent);
      // Files from outside only; moving items inside the list is refused.
      const bool files = drag->mimeData() && drag->mimeData()->hasUrls() &&
                         drag->source() == nullptr && !drag->mimeData()->urls().isEmpty();
      // The answer is given anew for each move. source() is null when the drag began in another
      // application, which is how outside files are told from the list's own rows.
      if (files)
        drag->acceptProposedAction();
      else
        drag->ignore();
      // Taken in both cases, so the view's own drag handling does not get to overrule the answer.
      return true;
    }
    case QEvent::Drop: {
      auto *drop = static_cast<QDropEvent *>(AEvent);
      QStringList files;
      // Web addresses and other URLs that name no local file are dropped. The list can end up
      // empty, and AttachListDragDrop then does nothing.
      if (drop->source() == nullptr && drop->mimeData())
        for (const QUrl &url : drop->mimeData()->urls())
          if (url.isLocalFile())
            files << url.toLocalFile();
      fPane->AttachListDragDrop(files);
      drop->acceptProposedAction();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto *mouse = static_cast<QMouseEvent *>(AEvent);
      // Without a current row there is nothing for the menu to act on, so none opens. The offset
      // of 8 pixels puts the menu's corner up and left of the pointer.
      if (mouse->button() == Qt::RightButton && fPane->fAttachList->currentItem())
        fPane->PopupMenu(fPane->AttachMenuItems(),
                         mouse->globalPosition().toPoint() - QPoint(8, 8));
      return false;
    }
    default:
      return false;
    }
  }

  TEditorPaneCtrl *fPane;
};

// --- construction -----------------------------------------------------------------

TEditorPaneCtrl::TEditorPaneCtrl(TEditorPaneKind AKind, TQVBaseApp *App,
                                 const TEditorPaneHost &AHost, TQVBaseQuivetUser *AUser,
                                 TQVUIEditor *AEditor)
    : fKind(AKind), fApp(App), fUser(AUser), fEditor(AEditor), fHost(AHost),
      fEvents(std::make_unique<TEditorPaneEvents>(this)) {
  // The form may have no such combo box, in which case the controller is built on null.
  // WireControls tests ComboTextBox() before connecting to it.
  fNoteCategoryComboCtrl = std::make_unique<TNoteCategoryComboCtrl>(
      qobject_cast<QComboBox *>(Control(QStringLiteral("cmbNoteCategory"))));
  // Both getters ask afresh on each call instead of keeping a value, so the combo follows the
  // editor from note to note.
  fNoteCategoryComboCtrl->OnGetLocalObjectsStore = [this] {
    return fUser ? fUser->LocalStore() : nullptr;
  };
  fNoteCategoryComboCtrl->OnGetCategory = [this]() -> PRT_Category {
    return fEditor && fEditor->Note() ? fEditor->Note()->NoteCategory : nullptr;
  };
  fAttachList = fHost.AttachList;
  fBrowserControl = fHost.BrowserControl;
  // A list supplied by the host wins. Otherwise one is made in the attachments panel, below a
  // header strip of 32 pixels, the same height UpdateAttachPanelLayout assumes when the form has
  // no header. With neither, the pane runs without a list, and the attachment methods test for
  // that.
  if (!fAttachList)
    if (QWidget *panel = AttachPanel()) {
      auto *list = new QListWidget(panel);
      list->setObjectName(QStringLiteral("AttachList"));
      list->setProperty(ColumnsProperty, AttachColumns);
      list->setGeometry(0, 32, panel->width(), panel->height() - 32);
      fAttachList = list;
    }
  if (fAttachList) {
    fAttachList->setViewMode(QListView::ListMode);
    fAttachList->setFlow(QListView::LeftToRight);
    // Wrapping with a fixed grid makes the number of columns depend on the width alone, and that
    // is what ShownAttachColumns computes.
    fAttachList->setWrapping(true);
    fAttachList->setResizeMode(QListView::Adjust);
    fAttachList->setGridSize(QSize(AttachItemWidth, AttachItemHeight));
    fAttachList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fAttachList->setDragDropMode(QAbstractItemView::NoDragDrop);
    fAttachList->setMouseTracking(true);
    // A view does not own its delegate, so the list is made its parent and frees it.
    fAttachList->setItemDelegate(new TAttachItemPainter(fAttachList));
    // The view itself is set to take no part in drag and drop. Its viewport must still accept
    // drops, or the drag events would not reach the filter's AttachListEvent.
    fAttachList->viewport()->setAcceptDrops(true);
    if (!fAttachList->property(ColumnsProperty).isValid())
      fAttachList->setProperty(ColumnsProperty, AttachColumns);
  }
  // The controls are wired last because WireControls hooks the attachment list's viewport and
  // needs the list to be chosen by then.
  if (fEditor)
    WireEditor();
  WireControls();
}

// Without an explicit editor, the one of the user's main window is taken, provided it is a
// TQVUIEditor. If that fails too, the pane works with a null editor and its handlers do nothing.
TMainForm_Editor::TMainForm_Editor(TQVBaseApp *App, const TEditorPaneHost &AHost,
                                   TQVBaseQuivetUser *AUser, TQVUIEditor *AEditor)
    : TEditorPaneCtrl(TEditorPaneKind::MainWindow, App, AHost, AUser,
                      AEditor ? AEditor
                              : (AUser && AUser->UIMain()
                                     ? dynamic_cast<TQVUIEditor *>(AUser->UIMain()->UIEditor())
                                     : nullptr)) {}

// No fallback here: a note window falling back to the main window's editor would take over that
// editor's callbacks in WireEditor.
TNoteEditorForm_Editor::TNoteEditorForm_Editor(TQVBaseApp *App, const TEditorPaneHost &AHost,
                                               TQVBaseQuivetUser *AUser, TQVUIEditor *AEditor)
    : TEditorPaneCtrl(TEditorPaneKind::NoteWindow, App, AHost, AUser, AEditor) {}

TEditorPaneCtrl::~TEditorPaneCtrl() {
  // The callbacks capture this pane, so they are cleared while it is still whole; a later call
  // from the editor would otherwise run on a destroyed object.
  if (fEditor)
    UnwireEditor();
  // Event filters and connections go first: nothing below may reach the pane.
  fEvents.reset();
  if (fTagCtrl) {
    // Moved into a local first, so the member is already empty while the controller lets go of its
    // note and is freed. Code that tests fTagCtrl during that time finds none.
    std::unique_ptr<TvgTagTextBoxController> tags = std::move(fTagCtrl);
    try {
      tags->SetNote(nullptr);
      tags.reset();
    } catch (...) {
      // A failing free must not stop the pane's teardown.
    }
  }
  fNote = nullptr;
  fNoteCategoryComboCtrl.reset();
}

// The editor has one slot for each callback, so wiring a second pane to the same editor silently
// takes the calls away from the first. A slot added here must also be cleared in UnwireEditor.
void TEditorPaneCtrl::WireEditor() {
  TQVUIBaseEditorData &d = fEditor->Data();
  d.UIDoGetNoteOriginPwdInput = [this] { return DoUIGetNoteOriginPwdInput(); };
  d.UIDoShowEditor = [this](QObject *Sender) { DoUIShowEditor(Sender); };
  d.UIDoGetNoteTitle = [this] { return DoUIGetNoteTitle(); };
  d.UIDoRefreshNoteTitle = [this](PRT_Note ANote) { DoUIRefreshNoteTitle(ANote); };
  d.UIDoRefreshNoteTag = [this](PRT_Note ANote) { DoUIRefreshNoteTag(ANote); };
  d.UIDoRefreshNoteCategory = [this](PRT_Note ANote) { DoUIRefreshNoteCategory(ANote); };
  d.UIDoLoadNote = [this](PRT_Note ANote) { DoUILoadNote(ANote); };
  d.UIDoGetSelectAttach = [this] { return DoUIGetSelectAttach(); };
  d.UIDoGetSelectAttachs = [this](PAttachNodeList AList) { return DoUIGetSelectAttachs(AList); };
  d.UIDoGetIsFullScreen = [this] { return DoUIGetIsFullScreen(); };
  d.UIDoSetFocusContent = [this] { DoUISetFocusContent(nullptr); };
  d.UIDoUpdateAttachs = [this](PRT_Note ANote) { DoUIUpdateAttachs(ANote); };
  if (fKind == TEditorPaneKind::MainWindow)
    d.UIDoDebug = [this](QObject *) { Debug(); };
  else
    d.UIDoFullScreenSwitch = [this](QObject *Sender) {
      // The pane's own hook is read when the call comes, so the owner can set it after
      // construction or leave it empty.
      if (UIDoFullScreenSwitch)
        UIDoFullScreenSwitch(Sender);
    };
}

// Mirrors WireEditor slot for slot, including the one that depends on the kind of pane. A slot
// left out would keep a function pointing at a dead pane.
void TEditorPaneCtrl::UnwireEditor() {
  TQVUIBaseEditorData &d = fEditor->Data();
  d.UIDoGetNoteOriginPwdInput = nullptr;
  d.UIDoShowEditor = nullptr;
  d.UIDoGetNoteTitle = nullptr;
  d.UIDoRefreshNoteTitle = nullptr;
  d.UIDoRefreshNoteTag = nullptr;
  d.UIDoRefreshNoteCategory = nullptr;
  d.UIDoLoadNote = nullptr;
  d.UIDoGetSelectAttach = nullptr;
  d.UIDoGetSelectAttachs = nullptr;
  d.UIDoGetIsFullScreen = nullptr;
  d.UIDoSetFocusContent = nullptr;
  d.UIDoUpdateAttachs = nullptr;
  if (fKind == TEditorPaneKind::MainWindow)
    d.UIDoDebug = nullptr;
  else
    d.UIDoFullScreenSwitch = nullptr;
}

void TEditorPaneCtrl::WireControls() {
  // As the context object, it makes Qt drop these connections as soon as the destructor resets it,
  // before the members the handlers use are taken down.
  QObject *ctx = fEvents.get();
  // Accepts a real Qt button or a TvgQVJuiRect and skips names the form does not have, so one list
  // of names serves both kinds of window.
  const auto onClick = [&](const QString &AName, std::function<void()> AHandler) {
    if (auto *button = qobject_cast<QAbstractButton *>(Control(AName)))
      QObject::connect(button, &QAbstractButton::clicked, ctx, AHandler);
    else if (auto *rect = qobject_cast<TvgQVJuiRect *>(Control(AName)))
      QObject::connect(rect, &TvgQVJuiRect::clicked, ctx, AHandler);
  };
  // Both buttons run the same toggle. UpdateAttachPanelLayout shows one of them at a time, the one
  // that fits the list's present state.
  onClick(QStringLiteral("btnAttachmentCollapse"), [this] { AttachListExpandClick(nullptr); });
  onClick(QStringLiteral("btnAttachmentExpand"), [this] { AttachListExpandClick(nullptr); });
  onClick(QStringLiteral("btnAttachSave"), [this] { SaveAllAttachsClick(nullptr); });
  if (fEditor) {
    onClick(QStringLiteral("btnAddAttachment"), [this] { fEditor->AddAttachEvent(nullptr); });
    onClick(QStringLiteral("btnTxtFormat"), [this] { fEditor->ConvertTxtFormatEvent(nullptr); });
    onClick(QStringLiteral("btnSwitchAdditionalInfo"), [this] {
      // While the password prompt is up, the additional information of the note stays closed.
      if (fEditor->Note() && !IsLockedNote(fEditor->Note()))
        fEditor->ViewNoteAddonInfoEvent(Control(QStringLiteral("btnSwitchAdditionalInfo")));
    });
    if (fKind == TEditorPaneKind::NoteWindow) {
      onClick(QStringLiteral("btnSync"), [this] { SyncButtonClick(nullptr); });
      onClick(QStringLiteral("btnCaptureScreen"), [this] { fEditor->CaptureScreenEvent(nullptr); });
      onClick(QStringLiteral("btnPrintNote"), [this] { fEditor->PrintNoteEvent(nullptr); });
    }
  }
  // Forms spell this name in two ways. Should both lookups find the same widget, Qt moves an
  // already installed filter instead of adding it again, so a press still arrives once.
  fEvents->Watch(Control(QStringLiteral("btnShare")), TEditorPaneEvents::roleShare);
  fEvents->Watch(Control(QStringLiteral("btnshare")), TEditorPaneEvents::roleShare);
  fEvents->Watch(Control(QStringLiteral("imgCheckNotePwd")), TEditorPaneEvents::rolePwdCheck);
  fEvents->Watch(Control(QStringLiteral("edtNotePwd")), TEditorPaneEvents::rolePwd);
  if (QLineEdit *title = TitleBox()) {
    fEvents->Watch(title, TEditorPaneEvents::roleTitle);
    if (fEditor)
      QObject::connect(title, &QLineEdit::textChanged, ctx, [this] {
        // textChanged fires for typed text and for setText alike. The flag marks text the pane put
        // there itself; without it, merely showing a note would be reported to the editor as an
        // edit.
        if (!fSettingTitle)
          fEditor->edNoteTitleChangeEvent(nullptr);
      });
  }
  if (fAttachList) {
    // An item view receives its mouse and drag events on the viewport, so a filter on the list
    // itself would miss them.
    fEvents->Watch(fAttachList->viewport(), TEditorPaneEvents::roleAttachList);
    if (fEditor)
      QObject::connect(fAttachList.data(), &QListWidget::itemDoubleClicked, ctx,
                       [this] { fEditor->OpenSelectedAttachEvent(nullptr); });
  }
  // activated fires only when a person picks an entry. Setting the text from SetCategoryText
  // therefore does not come back here as a change of category.
  if (QComboBox *combo = fNoteCategoryComboCtrl->ComboTextBox())
    QObject::connect(combo, &QComboBox::activated, ctx,
                     [this](int AIndex) { NoteCategoryChangeTracking(AIndex); });
  if (auto *tagBox = qobject_cast<QLineEdit *>(Control(QStringLiteral("edtTagEdit")))) {
    // In the main window the editor may already hold a note when the pane is built. A note window
    // starts with none and gets it through DoUILoadNote.
    PRT_Note note = fKind == TEditorPaneKind::MainWindow && fEditor ? fEditor->Note() : nullptr;
    fTagCtrl = std::make_unique<TvgTagTextBoxController>(note, tagBox, fApp, fUser);
    fTagCtrl->OnUpdateTag = [this] { return TagUpdateEvent(); };
  }
}

// --- lookups ------------------------------------------------------------------------

QWidget *TEditorPaneCtrl::Control(const QString &AName) const {
  // Null stands for both "no lookup given" and "no such control", so each use has to test the
  // result.
  return fHost.FindControl ? fHost.FindControl(AName) : nullptr;
}

QLineEdit *TEditorPaneCtrl::TitleBox() const {
  return qobject_cast<QLineEdit *>(Control(QStringLiteral("edtNoteTitle")));
}

// The pane, not the person, fills the box; a title longer than the box
// shows its start, as the person reads it.
void TEditorPaneCtrl::ShowTitle(QLineEdit *ABox, const QString &ATitle) {
  const TFlagScope loading(fSettingTitle);
  ABox->setText(ATitle);
  ABox->setCursorPosition(0);
}

QWidget *TEditorPaneCtrl::AttachPanel() const {
  return Control(QStringLiteral("pnlNoteAttachments"));
}

QWidget *TEditorPaneCtrl::BrowserControl() const {
  return fBrowserControl;
}

QWidget *TEditorPaneCtrl::ChromeHost() const {
  TQVEditorCore *core = fEditor ? fEditor->EditCore() : nullptr;
  // Until the browser core has been initialised there is no window, and showing, hiding, resizing
  // and debugging all turn into no-ops through this null.
  if (!core || !core->IsInitialized())
    return nullptr;
  return core->Chromium()->CefWindow();
}

void TEditorPaneCtrl::SetVisible(const QString &AName, bool AVisible) {
  if (QWidget *w = Control(AName))
    w->setVisible(AVisible);
}

void TEditorPaneCtrl::SetEnabled(const QString &AName, bool AEnabled) {
  if (QWidget *w = Control(AName))
    w->setEnabled(AEnabled);
}

void TEditorPaneCtrl::SetReadOnly(const QString &AName, bool AReadOnly) {
  if (auto *edit = qobject_cast<QLineEdit *>(Control(AName)))
    edit->setReadOnly(AReadOnly);
}

void TEditorPaneCtrl::SetNote(PRT_Note AValue) {
  // The pane's note and the tag box's note are changed together, so tags typed later are not
  // credited to the note shown before.
  fNote = AValue;
  if (fTagCtrl)
    fTagCtrl->SetNote(AValue);
}

// --- the editor's callbacks ---------------------------------------------------------

void TEditorPaneCtrl::SetWindowCaption(const QString &ATitle) {
  // Needs a form; the callers test fHost.Form first. A TfrmQVBase gets the caption a second time
  // through SetvgCaption, because it holds one apart from Qt's window title.
  fHost.Form->setWindowTitle(ATitle);
  if (auto *drawn = dynamic_cast<TfrmQVBase *>(fHost.Form))
    drawn->SetvgCaption(ATitle);
}

QString TEditorPaneCtrl::DoUIGetNoteTitle() const {
  // A form without the box and a box left empty both give an empty string; the caller cannot tell
  // them apart.
  QLineEdit *box = TitleBox();
  return box ? box->text() : QString();
}

QString TEditorPaneCtrl::DoUIGetNoteOriginPwdInput() const {
  auto *box = qobject_cast<QLineEdit *>(Control(QStringLiteral("edtNotePwd")));
  return box ? box->text() : QString();
}

void TEditorPaneCtrl::DoUISetFocusContent(QObject *) {
  if (fEditor)
    fEditor->SetFocusContent();
}

bool TEditorPaneCtrl::DoUIGetIsFullScreen() {
  // For a note window, maximised counts as full screen. The main window's state is known to its
  // form, which is asked through a callback; without one the answer is false.
  if (fKind == TEditorPaneKind::NoteWindow)
    return fHost.Form && fHost.Form->isMaximized();
  TQVUIBaseFormMain *main = fUser ? fUser->UIMain() : nullptr;
  return main && main->UIDoGetIsInFullScreen ? main->UIDoGetIsInFullScreen() : false;
}

void TEditorPaneCtrl::DoUIShowEditor(QObject *) {
  // A note window needs only its browser shown here; its password prompt is taken away by
  // LoadOpen.
  if (fKind == TEditorPaneKind::MainWindow) {
    SetVisible(QStringLiteral("ltPassword"), false);
    if (QWidget *browser = BrowserControl())
      browser->show();
    SetVisible(QStringLiteral("imgEditorQuivetFlag"), false);
    SetVisible(QStringLiteral("btnEditorNewNote"), false);
  }
  ShowChrome();
}

void TEditorPaneCtrl::DoUIRefreshNoteTitle(PRT_Note ANote) {
  if (!ANote || !fEditor)
    return;
  QLineEdit *box = TitleBox();
  // The note may be one that is not on screen, and then the box is left alone. Equal text is
  // skipped too, since ShowTitle moves the caret to the start and would disturb someone typing.
  if (ANote == fEditor->Note() && box && box->text() != ANote->RemoteInfo.NoteTitle)
    ShowTitle(box, ANote->RemoteInfo.NoteTitle);
  TQVUIBaseFormMain *main = fUser ? fUser->UIMain() : nullptr;
  if (fKind == TEditorPaneKind::MainWindow) {
    TQVUIBaseMain_NoteList *list = main ? main->UINoteList() : nullptr;
    try {
      // The row is redrawn for whatever note was passed, shown in the editor or not, because the
      // list can display it either way.
      if (list && list->Data().UIDoRefreshNoteVisualItem)
        list->Data().UIDoRefreshNoteVisualItem(ANote);
    } catch (...) {
      // A row that cannot be redrawn is left as it was.
    }
    return;
  }
  SetNote(ANote);
  if (fHost.Form && ANote == fEditor->Note())
    SetWindowCaption(ANote->RemoteInfo.NoteTitle);
  TQVUIBaseEditor *mainEditor = main ? main->UIEditor() : nullptr;
  // A note window hands the new title on to the main window's editor, which updates its own box
  // and list row. The test against fEditor stops a pane that shares that editor from calling
  // itself without end.
  if (mainEditor && mainEditor != fEditor && mainEditor->Data().UIDoRefreshNoteTitle)
    mainEditor->Data().UIDoRefreshNoteTitle(ANote);
}

// Tags changed outside the box (a tag deleted from the tree, a sync run):
// the box shows the stored ones.  A locked note's box stays empty.
void TEditorPaneCtrl::DoUIRefreshNoteTag(PRT_Note ANote) {
  if (ANote && fEditor && ANote == fEditor->Note() && !IsLockedNote(ANote))
    FillTags(ANote);
}

// The note's category renamed, deleted or changed by a sync run: the box
// names the one the note is in now.  A locked note's box stays empty.
void TEditorPaneCtrl::DoUIRefreshNoteCategory(PRT_Note ANote) {
  if (ANote && fEditor && ANote == fEditor->Note() && !IsLockedNote(ANote))
    SetCategoryText(ANote);
}

void TEditorPaneCtrl::DoUILoadNote(PRT_Note ANote) {
  if (!ANote) {
    LoadNoNote();
    return;
  }
  // The tag controller gets the new note before LoadLocked clears its tags or LoadOpen refills
  // them, so neither step runs against the previous note.
  if (fTagCtrl)
    fTagCtrl->SetNote(ANote);
  if (IsLockedNote(ANote))
    LoadLocked(ANote);
  else
    LoadOpen(ANote);
}

void TEditorPaneCtrl::LoadNoNote() {
  // The empty state: the pane lets go of its note, hides what belongs to one and shows the logo
  // and, where allowed, the button for a new note.
  SetNote(nullptr);
  SetVisible(QStringLiteral("NoteEditorFormLayout"), true);
  SetVisible(QStringLiteral("imgEditorQuivetFlag"), true);
  // Creation is ruled out only when the focused category is the trash or the encrypted one. With
  // no tree, no focus or no store the button stays available.
  bool canCreate = true;
  TQVUIBaseFormMain *main = fUser ? fUser->UIMain() : nullptr;
  TQVUIBaseMain_Category *tree = main ? main->UICategory() : nullptr;
  PCategoryTreeUIVirtualNode focus = tree ? tree->FocusUICategory() : nullptr;
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  TQVBaseLocalCategoryStore *cats = local ? local->Categories() : nullptr;
  if (focus && focus->Category && cats)
    canCreate = focus->Category != cats->Trash() && focus->Category != cats->Category_Encrypt();
  SetVisible(QStringLiteral("btnEditorNewNote"), canCreate);
  for (const char *name : {"ltPassword", "pnMostTopToolbar", "edtNoteTitle", "pnnoteclass"})
    SetVisible(QString::fromLatin1(name), false);
  if (QWidget *browser = BrowserControl())
    browser->hide();
  HideChrome();
  if (QLineEdit *box = TitleBox()) {
    // Emptying the box is not an edit, so the change is kept from the editor in the same way as in
    // ShowTitle.
    const TFlagScope loading(fSettingTitle);
    box->clear();
    box->setReadOnly(false);
  }
  SetReadOnly(QStringLiteral("edtTagEdit"), false);
  SetEnabled(QStringLiteral("edtTagEdit"), false);
  SetEnabled(QStringLiteral("cmbNoteCategory"), false);
  // A null note empties the list, resets the count and total and hides the panel, and the layout
  // step at its end refits the browser.
  DoUIUpdateAttachs(nullptr);
  fNoteCategoryComboCtrl->SetText(QString());
  if (fTagCtrl) {
    fTagCtrl->BeginUpdate();
    fTagCtrl->ClearTags();
    fTagCtrl->EndUpdate();
  }
  for (const char *name : {"txtStatus1", "txtStatus2", "txtStatus3"})
    SetControlText(Control(QString::fromLatin1(name)), QString());
}

void TEditorPaneCtrl::LoadLocked(PRT_Note ANote) {
  if (auto *pwd = qobject_cast<QLineEdit *>(Control(QStringLiteral("edtNotePwd")))) {
    // Whatever was typed for an earlier note is wiped before the prompt appears for this one.
    pwd->clear();
    pwd->setEchoMode(QLineEdit::Password);
    pwd->setFocus();
  }
  SetControlText(Control(QStringLiteral("lblPwdHint")), ANote->RemoteInfo.PasswordHint);
  if (QLineEdit *box = TitleBox()) {
    ShowTitle(box, ANote->RemoteInfo.NoteTitle);
    // Apart from barring edits, the read-only state keeps NoteTitleExit from writing a default
    // title into a locked note.
    box->setReadOnly(true);
  }
  SetVisible(QStringLiteral("pnlNoteAttachments"), false);
  fNoteCategoryComboCtrl->SetText(QString());
  if (fTagCtrl) {
    fTagCtrl->BeginUpdate();
    fTagCtrl->ClearTags();
    fTagCtrl->EndUpdate();
  }
  // LoadOpen undoes this and the two lines below once the note has been unlocked; a control
  // disabled here must be enabled again there.
  SetReadOnly(QStringLiteral("edtTagEdit"), true);
  SetEnabled(QStringLiteral("edtTagEdit"), false);
  SetEnabled(QStringLiteral("cmbNoteCategory"), false);
  if (QWidget *browser = BrowserControl())
    browser->hide();
  if (fKind == TEditorPaneKind::MainWindow) {
    SetVisible(QStringLiteral("NoteEditorFormLayout"), true);
    SetVisible(QStringLiteral("imgEditorQuivetFlag"), false);
    SetVisible(QStringLiteral("btnEditorNewNote"), false);
    for (const char *name : {"edtNoteTitle", "pnnoteclass", "pnMostTopToolbar"})
      SetVisible(QString::fromLatin1(name), false);
  }
  // The prompt stands over the editor's place, centred vertically.
  if (QWidget *host = Control(QStringLiteral("rtPassword")))
    host->show();
  if (QWidget *prompt = Control(QStringLiteral("ltPassword"))) {
    prompt->show();
    prompt->raise();
    if (QWidget *host = prompt->parentWidget())
      prompt->move((host->width() - prompt->width()) / 2,
                   std::max(0, (host->height() - prompt->height()) / 2));
  }
  // The browser's window is sized to rtPassword, the very place where the prompt stands, and would
  // lie over it if it stayed visible.
  HideChrome();
  // The footer is this note's (its dates are no secret: the list shows
  // them), never the one shown before it.
  FillStatus(ANote);
  if (fKind == TEditorPaneKind::NoteWindow && fHost.Form)
    SetWindowCaption(ANote->RemoteInfo.NoteTitle);
}

void TEditorPaneCtrl::LoadOpen(PRT_Note ANote) {
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  if (local && local->Notes()) {
    // A sync thread's upload loads and unloads the same body.
    auto records = local->LockRecordsServingUi();
    // Only a note whose ContentAccess is unset has its body loaded. The lock lasts to the end of
    // this block, so it is released before the slower work of filling the controls.
    if (!ANote->RemoteInfo.ContentAccess)
      local->Notes()->LoadNoteContent(ANote);
  }
  if (fKind == TEditorPaneKind::MainWindow) {
    SetVisible(QStringLiteral("NoteEditorFormLayout"), true);
    SetVisible(QStringLiteral("imgEditorQuivetFlag"), false);
    SetVisible(QStringLiteral("btnEditorNewNote"), false);
  }
  SetVisible(QStringLiteral("ltPassword"), false);
  // Only the prompt goes; its host stays visible because UpdateChromeRect takes the browser's size
  // from it.
  SetVisible(QStringLiteral("rtPassword"), true);
  if (QWidget *browser = BrowserControl())
    browser->show();
  SetEnabled(QStringLiteral("edtTagEdit"), true);
  SetEnabled(QStringLiteral("cmbNoteCategory"), true);
  for (const char *name : {"pnMostTopToolbar", "pnnoteclass", "edtNoteTitle"})
    SetVisible(QString::fromLatin1(name), true);
  // Comes after the place and the bars around it have been made visible, since a browser that was
  // hidden is also measured and sized in this call.
  ShowChrome();
  if (QLineEdit *box = TitleBox()) {
    // An untitled note shows the default title as the box's hint: merely
    // viewing it changes nothing.
    ShowTitle(box, ANote->RemoteInfo.NoteTitle);
    // Takes back the read-only state that LoadLocked may have left on the box.
    box->setReadOnly(false);
    // The theme's own hint text, where the box has one, is the only hint
    // drawn: the box's placeholder would draw it a second time over it.
    const QString hint = fKind == TEditorPaneKind::MainWindow ? EditorUntitledNote : QString();
    if (auto *juiBox = qobject_cast<TvgQVJuiTextBox *>(box); juiBox && juiBox->InputHint()) {
      // The theme's own hint is stored the first time through, before it is overwritten. An empty
      // hint, as in a note window, can then bring the original back.
      if (!juiBox->property("qvDefaultHint").isValid())
        juiBox->setProperty("qvDefaultHint", juiBox->InputHint()->Text());
      juiBox->InputHint()->SetText(hint.isEmpty() ? juiBox->property("qvDefaultHint").toString()
                                                  : hint);
      box->setPlaceholderText(QString());
    } else {
      box->setPlaceholderText(hint);
    }
  }
  SetReadOnly(QStringLiteral("edtTagEdit"), false);
  // Also sets the panel's height and then refits the browser, so the editor's area takes the
  // attachments into account.
  DoUIUpdateAttachs(ANote);
  SetCategoryText(ANote);
  FillTags(ANote);
  FillStatus(ANote);
  if (fKind == TEditorPaneKind::NoteWindow && fHost.Form)
    SetWindowCaption(ANote->RemoteInfo.NoteTitle);
}

void TEditorPaneCtrl::SetCategoryText(PRT_Note ANote) {
  // A note without a category shows an empty box, so the name of the previous note's category does
  // not linger.
  fNoteCategoryComboCtrl->SetText(
      ANote && ANote->NoteCategory ? ANote->NoteCategory->RemoteInfo.CategoryName : QString());
}

void TEditorPaneCtrl::FillTags(PRT_Note ANote) {
  if (!fTagCtrl)
    return;
  QStringList tags;
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  // The tags are stored as one string and split by the note store. Without a store the list stays
  // empty and the box is simply cleared.
  if (local && local->Notes())
    local->Notes()->SplitNoteTags(ANote->RemoteInfo.Tags, tags);
  fTagCtrl->BeginUpdate();
  // The box is emptied first, so filling it again for the same note does not double its tags.
  fTagCtrl->ClearTags();
  for (const QString &tag : tags)
    fTagCtrl->AddTag(tag);
  fTagCtrl->UpdateContentPadding();
  fTagCtrl->UpdateTagButtonsBounds();
  fTagCtrl->EndUpdate();
}

void TEditorPaneCtrl::FillStatus(PRT_Note ANote) {
  SetControlText(Control(QStringLiteral("txtStatus1")),
                 PaneCreatedText(ANote->RemoteInfo.CreatedTime));
  SetControlText(Control(QStringLiteral("txtStatus2")),
                 PaneUpdatedText(ANote->RemoteInfo.UpdatedTime));
  // Only the main window rounds a small body up to 1 KB: with 300 bytes it shows 1, while a note
  // window shows 0.
  SetControlText(Control(QStringLiteral("txtStatus3")),
                 PaneSizeText(ANote->LocalInfo.ContentSize, fKind == TEditorPaneKind::MainWindow));
}

// --- the browser's window -------------------------------------------------------------

void TEditorPaneCtrl::UpdateChromeRect() {
  QWidget *host = ChromeHost();
  QWidget *place = Control(QStringLiteral("rtPassword"));
  if (!host || !fEditor)
    return;
  // The password host marks the browser's place. A form without it falls back to the parent's
  // size, and a window without a parent keeps its own.
  const QSize size =
      place ? place->size() : (host->parentWidget() ? host->parentWidget()->size() : host->size());
  TQVEditorCore *core = fEditor->EditCore();
  // In the main window an unchanged size and position ends the matter here, which spares the
  // browser a needless resize. A note window passes the size on each time.
  if (fKind == TEditorPaneKind::MainWindow && core->Width == size.width() &&
      core->Height == size.height() && host->pos() == QPoint(0, 0))
    return;
  // The core's numbers, the widget and the editor are all given the same size. The comparison
  // above relies on the core's numbers, so updating the widget alone would make it skip a resize
  // that is needed.
  core->Left = 0;
  core->Top = 0;
  core->Width = size.width();
  core->Height = size.height();
  host->setGeometry(0, 0, size.width(), size.height());
  fEditor->SetSize(size.width(), size.height());
}

void TEditorPaneCtrl::ShowChrome() {
  QWidget *host = ChromeHost();
  // A window that is already visible is not resized here; changes of size while it is showing go
  // through UpdateAttachPanelLayout.
  if (!host || host->isVisible())
    return;
  fEditor->EditCore()->Chromium()->Show();
  UpdateChromeRect();
}

void TEditorPaneCtrl::HideChrome() {
  QWidget *host = ChromeHost();
  if (host && host->isVisible())
    fEditor->EditCore()->Chromium()->Hide();
}

void TEditorPaneCtrl::Debug() {
  QWidget *host = ChromeHost();
  if (host && host->isVisible())
    fEditor->EditCore()->Chromium()->Debug();
}

// --- attachments ----------------------------------------------------------------------

void TEditorPaneCtrl::DoUIUpdateAttachs(PRT_Note ANote) {
  QWidget *panel = AttachPanel();
  // What is hidden and shown as a whole differs: the entire panel in the main window, only the
  // list in a note window. UpdateAttachPanelLayout decides about the panel afterwards in both.
  QWidget *held = fKind == TEditorPaneKind::MainWindow ? panel : fAttachList.data();
  const bool show = ANote && ANote->LocalInfo.IsHasEmbedAttach;
  if (held) {
    // Painting is held back while the rows are replaced, so the half-filled list does not flicker.
    // It must be turned on again below on the same widget.
    held->setUpdatesEnabled(false);
    held->setVisible(show);
  }
  // Both totals start over before the rows do, so a null note or one without attachments leaves
  // them at zero and the label says so.
  fAttachListCount = 0;
  fAttachTotalSize = 0;
  if (fAttachList)
    fAttachList->clear();
  // The rows come from the editor's own attachment list, not from ANote, so the editor must have
  // gathered it for this note by now.
  if (held && show && fEditor && fAttachList)
    for (PRT_AttachNode node = fEditor->NoteAttachs().FirstAttach; node; node = node->NextSibling)
      if (IsListedAttach(node->Attach)) {
        ++fAttachListCount;
        fAttachTotalSize += node->Attach->RemoteInfo.RemoteSize;
        MakeAttachItem(node->Attach);
      }
  SetControlText(Control(QStringLiteral("lblAttachmentListInfo")),
                 PaneAttachListInfo(fAttachListCount, fAttachTotalSize));
  if (held)
    held->setUpdatesEnabled(true);
  // Has to be last: it reads the count gathered above and whether the list is hidden.
  UpdateAttachPanelLayout();
}

void TEditorPaneCtrl::MakeAttachItem(PRT_Attach AAttach) {
  const TAttachQVRemoteInfo &info = AAttach->RemoteInfo;
  QString hint = info.AttachName;
  // The missing remote id is tested first, so an attachment that exists only on this machine is
  // marked as not uploaded, whatever its data state says.
  if (info.QuivetRemoteID.isEmpty())
    hint += QStringLiteral("（未上传）");
  else if (AAttach->LocalInfo.IsDataReady != 1)
    hint += QStringLiteral("（未下载）");
  hint += QStringLiteral("\n修改时间：") +
          ToQDateTime(info.CreatedTime).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
  // Only the last extension goes: "report.v2.pdf" becomes "report.v2". The full name remains in
  // the tooltip. Passing the list as parent appends the row to it, and the list owns it.
  auto *item = new QListWidgetItem(QFileInfo(info.AttachName).completeBaseName(), fAttachList);
  item->setToolTip(hint);
  item->setData(AttachIDRole, AAttach->BaseObj.ObjMemID);
  item->setData(AttachSizeRole, FormatFileSizeText(info.RemoteSize));
  QFont font = item->font();
  font.setFamilies({QStringLiteral("微软雅黑"), font.family()});
  // Whole-number arithmetic from left to right: 44 / 3 gives 14 pixels.
  font.setPixelSize(11 * 4 / 3);
  item->setFont(font);
  QIcon icon;
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  TQVBaseLocalAttachStore *attachs = local ? local->Attachs() : nullptr;
  if (attachs && IsPicture(info.AttachName)) {
    // The id is copied because the callback below runs later and should not depend on the record
    // still being there.
    const int32_t id = AAttach->BaseObj.ObjMemID;
    const QString thumbFile = attachs->GetAttachThumbLocalUrl(id);
    // An existing thumbnail is used at once. Otherwise, if the picture's file is on disk, one is
    // ordered from the store and ShowMadeThumb puts it into the row later. A picture not yet
    // downloaded has nothing to make one from.
    const QPixmap thumb = LoadThumb(thumbFile);
    if (!thumb.isNull())
      icon = QIcon(thumb);
    else if (QFileInfo(attachs->GetAttachLocalUrl(AAttach)).isFile())
      attachs->ThreadCreateThumb(AAttach, fAttachList, [list = fAttachList.data(), id, thumbFile] {
        ShowMadeThumb(list, id, thumbFile);
      });
  }
  // Covers attachments that are not pictures as well as pictures whose thumbnail is still to come.
  if (icon.isNull())
    icon = FileTypeIcon(info.AttachName);
  item->setIcon(icon);
}

// The list wraps its items at its width, so it shows as many columns as fit
// in AWidth, at most its Columns: the panel's rows are counted by those.
int TEditorPaneCtrl::ShownAttachColumns(int AWidth) const {
  const int columns = fAttachList ? fAttachList->property(ColumnsProperty).toInt() : 1;
  if (!fAttachList)
    return columns;
  // The frame on both sides is taken off first. A list 900 wide with a frame of 1 fits 898 / 142 =
  // 6 columns, one 600 wide fits 598 / 142 = 4.
  const int fit = (AWidth - 2 * fAttachList->frameWidth()) / AttachItemWidth;
  // std::clamp requires its upper bound not to be below the lower one, so a Columns value of zero
  // is raised to 1. A panel narrower than one item still counts as one column.
  return std::clamp(fit, 1, std::max(columns, 1));
}

void TEditorPaneCtrl::UpdateAttachPanelLayout() {
  QWidget *panel = AttachPanel();
  if (panel) {
    const bool hasNote = fEditor && fEditor->Note();
    QWidget *header = Control(QStringLiteral("vglytNoteAttachmentsHeader"));
    const int headerHeight = header ? header->height() : 32;
    // isHidden tells whether the list itself was hidden. isVisible would also be false whenever
    // the panel around it is not showing, and the list would be taken for collapsed.
    const bool expanded = fAttachList && !fAttachList->isHidden() && hasNote;
    const int columns = ShownAttachColumns(panel->width());
    panel->setVisible(hasNote && fAttachListCount > 0);
    const int height =
        PaneAttachPanelHeight(headerHeight, fAttachListCount, columns, AttachItemHeight, expanded);
    // The fixed height comes before the realignment, which has to place the neighbouring controls
    // around the new size.
    panel->setFixedHeight(height);
    if (JuiAlignOf(panel) != TJuiAlign::None && panel->parentWidget())
      RealignJuiChildren(panel->parentWidget());
    // A list that the host keeps outside the panel is not touched. Inside it and without an
    // alignment, the list gets what the header leaves: a height of 148 under a header of 32 gives
    // it 116.
    if (fAttachList && fAttachList->parentWidget() == panel) {
      if (JuiAlignOf(fAttachList) != TJuiAlign::None)
        RealignJuiChildren(panel);
      else
        fAttachList->setGeometry(0, headerHeight, panel->width(), height - headerHeight);
    }
    SetVisible(QStringLiteral("btnAttachmentExpand"), !expanded);
    SetVisible(QStringLiteral("btnAttachmentCollapse"), expanded);
  }
  // Stands outside the test for the panel, so the browser is refitted on forms that have none as
  // well.
  UpdateChromeRect();
}

void TEditorPaneCtrl::AttachListExpandClick(QObject *) {
  if (!fAttachList)
    return;
  // Flips the list's own hidden state, the same state the layout step reads to choose the height
  // and the button to show.
  fAttachList->setVisible(fAttachList->isHidden());
  UpdateAttachPanelLayout();
}

PRT_Attach TEditorPaneCtrl::AttachOfItem(QListWidgetItem *AItem) const {
  if (!AItem || !fEditor)
    return nullptr;
  // Goes through the editor's present list, so a row whose attachment has been dropped from it
  // yields null instead of a stale record.
  const int32_t id = AItem->data(AttachIDRole).toInt();
  for (PRT_AttachNode node = fEditor->NoteAttachs().FirstAttach; node; node = node->NextSibling)
    if (node->Attach && node->Attach->BaseObj.ObjMemID == id)
      return node->Attach;
  return nullptr;
}

PRT_Attach TEditorPaneCtrl::DoUIGetSelectAttach() {
  if (!fAttachList)
    return nullptr;
  QListWidgetItem *item = fAttachList->currentItem();
  // The current row need not be selected: Ctrl-clicking it takes the selection away but leaves it
  // current. In that case nothing counts as chosen.
  return item && item->isSelected() ? AttachOfItem(item) : nullptr;
}

bool TEditorPaneCtrl::DoUIGetSelectAttachs(PAttachNodeList AList) {
  if (PRT_Attach attach = DoUIGetSelectAttach(); attach && AList)
    AddAttachNode(*AList, attach);
  // True even if nothing was added, so the caller has to look at the list to learn whether there
  // was a selection.
  return true;
}

QList<PRT_Attach> TEditorPaneCtrl::SelectedAttachs() const {
  QList<PRT_Attach> result;
  if (!fAttachList)
    return result;
  for (QListWidgetItem *item : fAttachList->selectedItems())
    if (PRT_Attach attach = AttachOfItem(item))
      result.append(attach);
  // With nothing selected, the current row stands in, so the menu's delete command still acts on
  // the row it was opened for.
  if (result.isEmpty())
    if (PRT_Attach attach = AttachOfItem(fAttachList->currentItem()))
      result.append(attach);
  return result;
}

QList<TEditorMenuItem> TEditorPaneCtrl::AttachMenuItems() {
  // The menu can still be open when the pane is destroyed. The filter object goes with the pane,
  // so this pointer turns null and the action does nothing rather than run on a dead pane.
  const QPointer<QObject> alive(fEvents.get());
  const auto guarded = [this, alive](std::function<void()> AAction) {
    return [this, alive, AAction] {
      if (alive)
        AAction();
    };
  };
  // A caption of "-" stands for a separator line; PopupMenu turns it into one.
  return {
      {QStringLiteral("打开"), {}, guarded([this] { fEditor->OpenSelectedAttachEvent(nullptr); })},
      {QStringLiteral("-"), {}, {}},
      {QStringLiteral("保存"), {}, guarded([this] { SaveSelectedAttach(); })},
      {QStringLiteral("保存所有附件"), {}, guarded([this] { SaveAllAttachsClick(nullptr); })},
      {QStringLiteral("-"), {}, {}},
      {QStringLiteral("删除"), {}, guarded([this] { DeleteSelectedAttachs(); })},
  };
}

QList<TEditorMenuItem> TEditorPaneCtrl::ShareMenuItems() {
  const QPointer<QObject> alive(fEvents.get());
  const auto share = [this, alive](std::function<void(TQVUIEditor *)> AEvent) {
    return [this, alive, AEvent] {
      // The editor is looked at when the row is chosen, not when the menu is built, and handed to
      // the action, which therefore needs no null test of its own.
      if (alive && fEditor)
        AEvent(fEditor);
    };
  };
  QList<TEditorMenuItem> items{{QStringLiteral("发送邮件"), {}, share([](TQVUIEditor *AEditor) {
                                  AEditor->ShareMailToEvent(nullptr);
                                })}};
  // A share page set to nothing turns its share off.
  const TShareSettings pages = fEditor ? fEditor->ShareSettings : TShareSettings();
  if (!pages.SinaPage.isEmpty())
    items << TEditorMenuItem{QStringLiteral("分享到新浪微博"), {}, share([](TQVUIEditor *AEditor) {
                               AEditor->ShareToSinaEvent(nullptr);
                             })};
  if (!pages.QQPage.isEmpty())
    items << TEditorMenuItem{QStringLiteral("分享到腾讯微博"), {}, share([](TQVUIEditor *AEditor) {
                               AEditor->ShareToQQEvent(nullptr);
                             })};
  return items;
}

void TEditorPaneCtrl::PopupMenu(const QList<TEditorMenuItem> &AItems, QPoint AGlobalPos) {
  // A hook, when set, takes over the whole job, and no menu is built here.
  if (UIDoPopupMenu) {
    UIDoPopupMenu(AItems, AGlobalPos);
    return;
  }
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  // The previous pop-up is closed before the new one is made and handed to the same manager.
  if (ui)
    ui->CloseVGPopMenu();
  auto menu = std::make_unique<QMenu>(fHost.Form);
  for (const TEditorMenuItem &item : AItems) {
    if (item.Caption == QLatin1String("-"))
      menu->addSeparator();
    else
      AddMenuItem(menu.get(), item.Caption, item.Hint, item.Action);
  }
  if (DataModuleNote && ui) {
    // A null result falls through to the plain Qt menu at the end, which is also used when there
    // is no theme data module or no UI manager.
    if (TvgMenuPopup *popup = CreateVgPopupMenu(fApp, menu.get(), fHost.Form)) {
      // The rows act through the menu's items: the pop-up keeps them.
      menu->setParent(popup, menu->windowFlags());
      // The pop-up is the menu's parent now and frees it. Had the unique_ptr kept it too, it would
      // be deleted twice.
      menu.release();
      popup->PlacementRectangle = QRect(AGlobalPos, popup->size());
      // From here the manager owns the pop-up; the raw pointer serves only to open it.
      ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
      popup->Popup();
      return;
    }
  }
  QMenu *plain = menu.release();
  // popup() returns at once, while the menu is still open, so the menu cannot be freed here and
  // deletes itself when it closes.
  plain->setAttribute(Qt::WA_DeleteOnClose);
  plain->popup(AGlobalPos);
}

QString TEditorPaneCtrl::ChooseFolderDefault() {
  // Cancelling gives an empty string, which SaveAllAttachsClick takes as the wish to stop.
  return QFileDialog::getExistingDirectory(
      fHost.Form, QStringLiteral("请选择保存附件的位置："),
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void TEditorPaneCtrl::SaveSelectedAttach() {
  if (!fEditor)
    return;
  // The editor proposes the attachment's sanitised name in the save dialog.
  if (UIDoChooseSaveFile)
    fEditor->UIDoChooseSaveFile = UIDoChooseSaveFile;
  fEditor->SaveSelectedAttachEvent(nullptr);
}

// Returns how many files were written. Zero covers a missing store, no attachments, a cancelled
// dialog and a folder that could not be opened.
int TEditorPaneCtrl::SaveAllAttachsClick(QObject *) {
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  TQVBaseLocalAttachStore *attachs = local ? local->Attachs() : nullptr;
  if (!fEditor || !attachs || !fEditor->NoteAttachs().FirstAttach)
    return 0;
  const QPointer<QObject> alive(fEvents.get());
  const QString folder = UIDoChooseFolder ? UIDoChooseFolder() : ChooseFolderDefault();
  // The folder dialog runs an event loop of its own, in which the pane can be destroyed. The test
  // of alive therefore stands before anything reads a member again.
  if (!alive || folder.isEmpty())
    return 0;
  // Opened once; a taken name becomes "name (2).ext", ... (writefolder.h).
  TWriteFolder into(folder, 2);
  if (!into.IsOpen())
    return 0;
  int written = 0;
  QStringList skipped;
  for (PRT_AttachNode node = fEditor->NoteAttachs().FirstAttach; node; node = node->NextSibling) {
    PRT_Attach attach = node->Attach;
    // One deleted since the note was shown stays in the list, marked.
    if (!attach || IsAttachGone(attach))
      continue;
    // A name of nothing but spaces gives no file name to write to. Such attachments are passed
    // over, and their ids are gathered for one log entry at the end.
    if (attach->RemoteInfo.AttachName.trimmed().isEmpty()) {
      skipped << QString::number(attach->BaseObj.ObjMemID);
      continue;
    }
    // An empty result means this one was not written. It is left out of the count and the loop
    // goes on with the rest.
    if (!attachs->SaveAttachIntoFolder(attach, into).isEmpty())
      ++written;
  }
  if (!skipped.isEmpty() && fApp)
    fApp->QVLog(QStringLiteral("quivet.editorpane"),
                QStringLiteral("attachments without a name were not saved: %1")
                    .arg(skipped.join(QLatin1Char(','))),
                true, 0);
  return written;
}

void TEditorPaneCtrl::DeleteSelectedAttachs() {
  if (!fEditor)
    return;
  // Ids first: deleting one may rebuild the list under us.
  QList<int32_t> ids;
  for (PRT_Attach attach : SelectedAttachs())
    ids.append(attach->BaseObj.ObjMemID);
  const QPointer<QObject> alive(fEvents.get());
  for (int32_t id : ids) {
    // Tested at the start of each round, before fEditor is read, since the deletion just made may
    // have led to the pane being closed.
    if (!alive)
      return;
    PRT_Attach attach = nullptr;
    // Each id is looked up afresh. One that has left the list in the meantime finds nothing and is
    // skipped.
    for (PRT_AttachNode node = fEditor->NoteAttachs().FirstAttach; node && !attach;
         node = node->NextSibling)
      if (node->Attach && node->Attach->BaseObj.ObjMemID == id)
        attach = node->Attach;
    try {
      // The try block covers a single attachment, so one that fails does not keep the remaining
      // ones from being deleted.
      if (attach)
        fEditor->DeleteAttach(attach);
    } catch (...) {
      // The attachment stays where the store left it.
    }
  }
}

void TEditorPaneCtrl::AttachListDragDrop(const QStringList &AFiles) {
  QStringList files;
  for (const QString &file : AFiles)
    if (QFileInfo(file).isFile())
      files << file;
  if (!files.isEmpty() && fEditor)
    fEditor->AddFilesAsNoteAttach(files, true);
}

// --- title, tags, category ------------------------------------------------------------

void TEditorPaneCtrl::NoteTitleExit() {
  QLineEdit *box = TitleBox();
  // Only a title that was there and has been blanked is replaced. A note that had no title keeps
  // none, so passing through its box changes nothing. The text is set outside fSettingTitle on
  // purpose of effect: the editor hears of it like a typed change.
  if (box && fEditor && fEditor->Note() && !box->isReadOnly() &&
      !fEditor->Note()->RemoteInfo.NoteTitle.isEmpty() && box->text().trimmed().isEmpty())
    box->setText(EditorUntitledNote);
}

bool TEditorPaneCtrl::TagUpdateEvent() {
  if (fTagCtrl && fEditor)
    fEditor->UpdateNoteTag(fTagCtrl->Tags());
  return true;
}

void TEditorPaneCtrl::NoteCategoryChangeTracking(int AIndex) {
  PRT_Note note = fEditor ? fEditor->Note() : nullptr;
  PRT_Category category = fNoteCategoryComboCtrl->CategoryAt(AIndex);
  // Picking the category the note is already in ends here, so the note is not marked as changed
  // for nothing.
  if (!note || !category || category == note->NoteCategory)
    return;
  const TCategoryType type = category->RemoteInfo.CatType;
  // Categories of any other type are no target for a move, and the note stays where it is.
  if (type != ctNormal && type != ctDefault && type != ctSystem)
    return;
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  if (!local || !local->Categories())
    return;
  try {
    // The category and both marks are set before SaveChange runs, so that the record it stores
    // already carries them.
    local->Categories()->SetNoteCategory(note, category);
    MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
    // The move is stored now: the editor's next save looks only at the
    // body, title, tags and reference information.
    if (local->Notes())
      local->Notes()->SaveChange(nullptr, note, false);
  } catch (...) {
    // The note stays where the store left it.
  }
  // The main window's command below brings only the tree up to date: its
  // list lets the note go here, or it would show the note in the category
  // it left until that category is picked again.
  TQVUIBaseFormMain *main = fUser ? fUser->UIMain() : nullptr;
  if (TQVUIBaseMain_NoteList *list = main ? main->UINoteList() : nullptr)
    list->DropMovedNote(note);
  TfrmAppBaseForm *mainForm = fApp && fApp->UI() ? fApp->UI()->MainForm() : nullptr;
  if (mainForm)
    if (qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current()) {
      qvplatform::WindowMessage message;
      message.msg = QuivetMainFormCmd;
      message.wParam = QuivetMainFormCmd_UpdateUICategory;
      windows->postMessage(mainForm->Handle(), message);
    }
  // The name is read back from the note rather than taken from the choice, so after a failed move
  // the box shows the category the note really has.
  SetCategoryText(note);
}

void TEditorPaneCtrl::SyncButtonClick(QObject *) {
  if (!fEditor)
    return;
  const QPointer<QObject> alive(fEvents.get());
  // Saved first, so the sync run that follows works with what is in the editor now. Saving may end
  // the pane, which is why alive is tested before fApp is read.
  fEditor->SaveCurrentNote(false);
  if (alive && fApp && fApp->UserSession())
    fApp->UserSession()->SyncUIEvent(nullptr);
}
