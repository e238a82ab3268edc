// The note list's view controller (see mainform_notelist.h).
//
// Month headers.  The model's order index is sorted ascending by the key of
// the sort mode; the list walks it backwards for the descending modes.  A
// walk by date passes the ranges "本月" (from A, the first of this month),
// "上月" (from B, the first of last month, to A) and "更早" (before B) in
// one direction only, so a header is added when a note's range lies further
// along that direction than the last header's; a range without notes gets
// no header, and an out-of-order date never brings a header back.
#include "ui/mainviews/mainform_notelist.h"

#include "base/bases/tbasenotetemplate.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainmodel/categorystorelock.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainmodel/tsearchtextboxhelper.h"
#include "ui/mainviews/mainform_category.h"
#include "ui/mainviews/tnotelistitemparts.h"
#include "ui/theme/tvgstyle.h"

#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTime>
#include <QTimer>

#include <cmath>
#include <vector>

namespace {

const QString NoteListFontName = QStringLiteral("微软雅黑");
const QString GroupStyle = QStringLiteral("ListboxItemGroupStyle");

enum TMonthRange { rangeThisMonth, rangeLastMonth, rangeEarlier };

const QString &RangeCaption(int ARange) {
  static const QString captions[] = {QStringLiteral("本月"), QStringLiteral("上月"),
                                     QStringLiteral("更早")};
  return captions[ARange];
}

TDateTime MidnightOf(QDate ADate) {
  return double(QDate(1899, 12, 30).daysTo(ADate));
}

bool IsDescending(TUIMainNoteListSortMode AMode) {
  return AMode == noteSort_UpdateTimeDec || AMode == noteSort_CreateTimeDec ||
         AMode == noteSort_NameZA;
}

// A TDateTime already is local time (days since 1899-12-30 and the part of
// the day), so it is written as it stands: a trip through the time zone
// per shown row would cost more than the rest of the row.
QString DateTimeText(TDateTime AValue) {
  constexpr qint64 MsPerDay = 86400000;
  const double days = std::floor(AValue);
  qint64 ms = std::llround((AValue - days) * double(MsPerDay));
  QDate date = QDate(1899, 12, 30).addDays(qint64(days));
  if (ms >= MsPerDay) {
    date = date.addDays(1);
    ms -= MsPerDay;
  }
  return date.toString(QStringLiteral("yyyy-MM-dd ")) +
         QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss"));
}

// The status picture's bitmap, or a small drawn dot when the theme has none.
QPixmap StatusBitmap(const QString &AName) {
  QPixmap bitmap = TvgStyleRegistry::Instance().Bitmap(AName);
  if (!bitmap.isNull())
    return bitmap;
  bitmap = QPixmap(20, 20);
  bitmap.fill(Qt::transparent);
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AName == QStringLiteral("bmpNoteSyncing") ? QColor(0xFF4A9BD8)
                                                             : QColor(0xFFF0A030));
  painter.drawEllipse(QRectF(7, 7, 7, 7));
  return bitmap;
}

template <class T> T *Part(QWidget *AItem, const char *AName) {
  return dynamic_cast<T *>(FindVgObject(AItem, QString::fromLatin1(AName)));
}

TvgText *NewText(QWidget *AParent, const char *AName, int APixelSize, QColor AColor) {
  auto *text = new TvgText(AParent);
  text->setObjectName(QString::fromLatin1(AName));
  QFont font(NoteListFontName);
  font.setPixelSize(APixelSize);
  text->setFont(font);
  text->Color = AColor;
  return text;
}

// Tasks left behind by controllers that went (see the head of the header).
std::vector<std::unique_ptr<TQVSearchTask>> &RetiredSearchTasks() {
  static std::vector<std::unique_ptr<TQVSearchTask>> tasks;
  return tasks;
}

} // namespace

static void LayOutItem(TvgVirtualListBoxItem *AItem);

TMainForm_NoteListCtrl::TMainForm_NoteListCtrl(TQVBaseApp *App, QWidget *AMainForm,
                                               TvgVirtualListBox *ANoteList, PUIMainData AMainData,
                                               TQVBaseQuivetUser *AUser)
    : fApp(App), fUser(AUser) {
  fNoteListCtrlData.MainData = AMainData;
  fNoteListCtrlData.NoteList = ANoteList;
  fNoteListCtrlData.MainForm = AMainForm;
  fNoteListCtrlData.SearchTask = std::make_unique<TQVSearchTask>();
  if (!ANoteList || !AMainData)
    return;
  HookList(true);
  ANoteList->viewport()->installEventFilter(this); // until its first paint
  if (AMainForm)
    fSortButton = FindVgObject(AMainForm, QStringLiteral("btnSortNoteList"));
  if (fSortButton)
    fSortButton->installEventFilter(this);
  if (TQVUIMain_NoteList *model = Model()) {
    PUserSettings settings = fUser ? fUser->UserSetting() : nullptr;
    // Modes out of range in the settings fall back to the defaults.
    const int32_t sort = settings ? settings->MainSortType : 0;
    const int32_t group = settings ? settings->MainGroupType : 0;
    model->SetViewMode(noteView_Normal);
    model->SetSortMode(sort >= 0 && sort < noteSort_None ? TUIMainNoteListSortMode(sort)
                                                         : noteSort_UpdateTimeDec);
    model->SetGroupMode(group >= 0 && group < noteGrp_None ? TUIMainNoteListGroupMode(group)
                                                           : noteGrp_NoGroup);
  }
  SetModelCallbacks(true);
  NoteListApplyResource();
  fNoteListCtrlData.searchhelper = std::make_unique<TSearchTextBoxHelper>(App);
  BindSearchBox();
  // A list the person picks stays picked: a search typed a moment before
  // and still waiting for its delay would otherwise list its results over it.
  if (TQVUIMain_Category *categories = CategoryModel())
    connect(categories, &TQVUIMain_Category::FocusChanged, SearchHelper(),
            &TSearchTextBoxHelper::DropPendingSearches);
  TQVSearchTask &task = *fNoteListCtrlData.SearchTask;
  task.SearchTaskID = 1;
  task.DoOnSearchEnd = [this](PQVSearchTask ATask) { DoOnSearchEnd(ATask); };
  task.DoOnBeginUpdateSearchNoteList = [] {};
  task.DoOnEndUpdateSearchNoteList = [this] { AppendSearchRows(); };
  task.DoOnClearSearchNoteList = [this] { DoClearSearchNoteList(); };
  task.DoOnAddSearchNote = [this](PRT_Note ANote) { DoAddSearchNote(ANote); };
}

TMainForm_NoteListCtrl::~TMainForm_NoteListCtrl() {
  RetireSearchTask();
  fNoteListCtrlData.searchhelper.reset();
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  if (ui && fPopMenu && ui->PopMenu() == fPopMenu.get()) {
    ui->CloseVGPopMenu(); // its rows act on this menu's items
    ui->BaseUIData().PopMenu = nullptr;
  }
  try {
    HookList(false);
  } catch (...) {
    // The list may be half gone; nothing of it is needed any more.
  }
  SetModelCallbacks(false);
}

void TMainForm_NoteListCtrl::RetireSearchTask() {
  std::unique_ptr<TQVSearchTask> task = std::move(fNoteListCtrlData.SearchTask);
  if (!task)
    return;
  task->CacheSearchNoteList = {}; // its nodes are this controller's (ShownNotes)
  if (TQVBaseSearchNoteEngine *engine = fUser ? fUser->NoteSearchEngine() : nullptr)
    engine->NotifyCancelLastSearch(task.get());
  task->DoOnSearchEnd = nullptr;
  task->DoOnBeginUpdateSearchNoteList = nullptr;
  task->DoOnEndUpdateSearchNoteList = nullptr;
  task->DoOnClearSearchNoteList = nullptr;
  task->DoOnAddSearchNote = nullptr;
  task->IsRunning = false;
  RetiredSearchTasks().push_back(std::move(task));
}

TQVUIMain_NoteList *TMainForm_NoteListCtrl::Model() const {
  PUIMainData data = fNoteListCtrlData.MainData;
  return data && data->UIMainCtrl ? data->UIMainCtrl->NoteList() : nullptr;
}

TQVUIMain_Category *TMainForm_NoteListCtrl::CategoryModel() const {
  PUIMainData data = fNoteListCtrlData.MainData;
  return data && data->UIMainCtrl ? data->UIMainCtrl->Category() : nullptr;
}

void TMainForm_NoteListCtrl::HookList(bool AHook) {
  TvgVirtualListBox *list = List();
  if (!list)
    return;
  if (!AHook) {
    list->OnMouseUp = nullptr;
    list->OnChange = nullptr;
    list->OnDblClick = nullptr;
    list->OnKeyUp = nullptr;
    list->OnGetSmallChange = nullptr;
    list->OnMouseOverItem = nullptr;
    list->OnMouseWheel = nullptr;
    list->OnInitListBoxItem = nullptr;
    list->OnInitListBoxItemData = nullptr;
    list->OnFinalListBoxItemData = nullptr;
    list->OnDragData = nullptr;
    return;
  }
  list->OnMouseUp = [this](Qt::MouseButton B, QPoint P) { NoteListMouseUp(B, P); };
  list->OnChange = [this](PvgVirtualListNode) { NoteListControlChange(); };
  list->OnDblClick = [this] {
    if (TQVUIMain_NoteList *model = Model())
      model->NoteListControlDblClick(List());
  };
  list->OnKeyUp = [this](int AKey, Qt::KeyboardModifiers AModifiers) {
    TQVUIMain_NoteList *model = Model();
    uint16_t key = AKey == Qt::Key_Delete ? 46 : AKey == Qt::Key_Return ? 13 : 0;
    char16_t keyChar = 0;
    if (model && key)
      model->NoteListControlKeyUp(List(), key, keyChar, AModifiers);
  };
  list->OnGetSmallChange = [this] { return NoteListGetSmallChange(); };
  list->OnMouseOverItem = [this](TvgVirtualListBoxItem *, TvgVirtualListBoxItem *ANew) {
    NoteListMouseOverItem(ANew);
  };
  list->OnMouseWheel = [this](int, QPoint) { return NoteListMouseWheel(); };
  list->OnInitListBoxItem = [this](TvgVirtualListBoxItem *I, PvgVirtualListNode N) {
    InitListBoxItem(I, N);
  };
  list->OnInitListBoxItemData = [this](TvgVirtualListBoxItem *I, PvgVirtualListNode N) {
    InitListBoxItemData(I, N);
  };
  list->OnFinalListBoxItemData = [](TvgVirtualListBoxItem *, PvgVirtualListNode) {};
  list->OnDragData = [this](TvgVirtualListBoxItem *AItem) { return NoteListDragData(AItem); };
}

void TMainForm_NoteListCtrl::SetModelCallbacks(bool AFill) {
  TQVUIMain_NoteList *model = Model();
  if (!model)
    return;
  TQVUIBaseMain_NoteListData &data = model->Data();
  if (!AFill) {
    data.UIDoUpdateUINoteList = nullptr;
    data.UIDoRefreshUINoteList = nullptr;
    data.UIDoSetFocusNote = nullptr;
    data.UIDoGetSelectedNoteList = nullptr;
    data.UIDoGetSelectedNoteIndex = nullptr;
    data.UIDoGetNoteByIndex = nullptr;
    data.UIDoClearSelectedNoteList = nullptr;
    data.UIDoRefreshNoteVisualItem = nullptr;
    data.UIDoGetFocusNote = nullptr;
    return;
  }
  data.UIDoUpdateUINoteList = [this](QObject *S) { DoUIUpdateNoteList(S); };
  data.UIDoRefreshUINoteList = [this](QObject *S) { DoUIRefreshNoteList(S); };
  data.UIDoSetFocusNote = [this](PRT_Note N) { DoUISetFocusNote(N); };
  data.UIDoGetSelectedNoteList = [this](PNoteNodeList L) { return DoUIGetSelectedNoteList(L); };
  data.UIDoGetSelectedNoteIndex = [this] { return DoUIGetSelectedNoteIndex(); };
  data.UIDoGetNoteByIndex = [this](int32_t I) { return DoUIGetNoteByIndex(I); };
  data.UIDoClearSelectedNoteList = [this] { DoUIClearSelectedNoteList(); };
  data.UIDoRefreshNoteVisualItem = [this](PRT_Note N) { DoUIRefreshNoteVisualItem(N); };
  data.UIDoGetFocusNote = [this] { return DoUIGetFocusNote(); };
}

void TMainForm_NoteListCtrl::BindSearchBox() {
  QWidget *form = fNoteListCtrlData.MainForm;
  fSearchBox =
      form ? qobject_cast<QLineEdit *>(FindVgObject(form, QStringLiteral("edtSearch"))) : nullptr;
  TSearchTextBoxHelper *helper = SearchHelper();
  auto *box = qobject_cast<QLineEdit *>(fSearchBox);
  if (!box || !helper)
    return;
  box->installEventFilter(this);
  connect(box, &QLineEdit::textChanged, helper, &TSearchTextBoxHelper::TextChanged);
  connect(helper, &TSearchTextBoxHelper::SelectAllRequested, box, &QLineEdit::selectAll);
  connect(helper, &TSearchTextBoxHelper::TextReplaced, box, [box](const QString &AText) {
    const QSignalBlocker blocker(box);
    box->setText(AText);
  });
  connect(helper, &TSearchTextBoxHelper::StateChanged, box, [box, helper] {
    box->setClearButtonEnabled(helper->IsClearButtonVisible());
    box->setProperty("IsSearching", helper->IsIndicatorVisible());
  });
  connect(helper, &TSearchTextBoxHelper::SearchStarted, this, [this] { SearchStartedEvent(); });
}

bool TMainForm_NoteListCtrl::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AEvent->type() == QEvent::Paint && List() && AWatched == List()->viewport()) {
    AWatched->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] { PrepareShownNotes(); });
    return false;
  }
  if (AEvent->type() == QEvent::Resize)
    if (auto *item = dynamic_cast<TvgVirtualListBoxItem *>(AWatched)) {
      LayOutItem(item);
      return false;
    }
  if (AWatched == fSortButton && AEvent->type() == QEvent::MouseButtonRelease) {
    // The menu opens after the button has finished with its release.
    QTimer::singleShot(0, this, [this] { SortButtonMouseUp(); });
    return false;
  }
  TSearchTextBoxHelper *helper = SearchHelper();
  if (AWatched != fSearchBox || !helper)
    return false;
  switch (AEvent->type()) {
  case QEvent::FocusIn:
    helper->EnterFocus();
    break;
  case QEvent::FocusOut:
    helper->KillFocus();
    break;
  case QEvent::KeyPress: {
    const int key = static_cast<QKeyEvent *>(AEvent)->key();
    const uint16_t code = key == Qt::Key_Return || key == Qt::Key_Enter ? 13
                          : key == Qt::Key_Escape                       ? 27
                                                                        : 0;
    return code && helper->KeyDown(code);
  }
  default:
    break;
  }
  return false;
}

// --- the model's callbacks ------------------------------------------------------

void TMainForm_NoteListCtrl::DoUIUpdateNoteList(QObject *Sender) {
  TQVUIMain_NoteList *model = Model();
  TQVUIMain_Category *categories = CategoryModel();
  if (!model || !categories)
    return;
  if (model->CategoryUIVirtualNode() == categories->GetUISearchMainRoot())
    DoRefreshSearchNoteList();
  else
    DoUIUpdateCategoryNoteList(Sender);
}

void TMainForm_NoteListCtrl::DoUIRefreshNoteList(QObject *Sender) {
  TQVUIMain_NoteList *model = Model();
  TQVUIMain_Category *categories = CategoryModel();
  if (!model || !categories)
    return;
  if (model->CategoryUIVirtualNode() == categories->GetUISearchMainRoot())
    DoRefreshSearchNoteList();
  else
    DoUIRefreshCategoryNoteList(Sender);
}

void TMainForm_NoteListCtrl::DoUIUpdateCategoryNoteList(QObject *Sender) {
  TQVUIMain_NoteList *model = Model();
  TQVUIMain_Category *categories = CategoryModel();
  if (!model || !categories)
    return;
  PCategoryTreeUIVirtualNode focus = categories->FocusUICategory();
  // The model's rebuild ends by asking this view to redraw the list.
  if (focus && focus->Category && !model->Data().IsSearchMode)
    model->UpdateValidNoteList(focus->Category, nullptr);
  else
    DoUIRefreshCategoryNoteList(Sender);
}

void TMainForm_NoteListCtrl::DoUIRefreshCategoryNoteList(QObject *) {
  TvgVirtualListBox *list = List();
  if (!list || !Model())
    return;
  ShowNotFound(false);
  list->BeginUpdate();
  list->Clear();
  try {
    AddCategoryNodes();
  } catch (...) {
    // The list shows what was added; it leaves update mode below.
  }
  list->EndUpdate();
}

void TMainForm_NoteListCtrl::AddCategoryNodes() {
  TQVUIMain_NoteList *model = Model();
  TvgVirtualListBox *list = List();
  TQVUIBaseEditor *editor = model->UIEditor();
  const PRT_Note editorNote = editor ? editor->Note() : nullptr;
  const TUIMainNoteListSortMode sort = model->SortMode();
  if (sort >= noteSort_None)
    return;
  const bool descending = IsDescending(sort);
  const bool byDate = model->GroupMode() == noteGrp_ByDate && sort <= noteSort_CreateTimeInc;
  const bool byUpdate = sort == noteSort_UpdateTimeDec || sort == noteSort_UpdateTimeInc;
  const QDate today = QDate::currentDate();
  const QDate firstOfMonth(today.year(), today.month(), 1);
  const TDateTime a = MidnightOf(firstOfMonth);
  const TDateTime b = MidnightOf(firstOfMonth.addMonths(-1));
  int lastStep = -1; // how far along the walk's ranges the last header stands
  int editorIndex = -1;
  const int32_t count = model->OrderCount();
  for (int32_t k = 0; k < count; ++k) {
    PNoteListUIVirtualNode node = model->GetNoteUIVirtualNode(descending ? count - 1 - k : k);
    if (!node || !node->Note)
      continue;
    if (byDate) {
      const TDateTime date =
          byUpdate ? node->Note->RemoteInfo.UpdatedTime : node->Note->RemoteInfo.CreatedTime;
      const int range = date >= a ? rangeThisMonth : date >= b ? rangeLastMonth : rangeEarlier;
      const int step = descending ? range : rangeEarlier - range;
      if (step > lastStep) {
        AddGroupUINode(RangeCaption(range));
        lastStep = step;
      }
    }
    PvgVirtualListNode listNode = AddNoteUINode(node);
    node->NoteUINode = listNode;
    if (editorNote && node->Note == editorNote)
      editorIndex = int(listNode->Index);
  }
  if (editorIndex >= 0)
    list->SetNodeIndex(editorIndex);
}

void TMainForm_NoteListCtrl::DoRefreshSearchNoteList() {
  TvgVirtualListBox *list = List();
  if (!Model() || !list)
    return;
  list->BeginUpdate();
  list->Clear();
  AddSearchRows(0);
  list->EndUpdate();
}

// While a search reports, the model's index only grows at its end and the
// list holds a row for each entry before: the new entries' rows are added,
// and the rows already there stay as they are.  Outside an update the list
// lays the rows out once, on its next turn of the event loop, however many
// reports come before it.
void TMainForm_NoteListCtrl::AppendSearchRows() {
  TQVUIMain_NoteList *model = Model();
  TvgVirtualListBox *list = List();
  if (!model || !list)
    return;
  if (list->NodeCount() > model->OrderCount())
    DoRefreshSearchNoteList();
  else
    AddSearchRows(list->NodeCount());
}

// Rows for the model's index entries from AFrom on.
void TMainForm_NoteListCtrl::AddSearchRows(int32_t AFrom) {
  TQVUIMain_NoteList *model = Model();
  try {
    for (int32_t i = AFrom; i < model->OrderCount(); ++i)
      if (PNoteListUIVirtualNode node = model->GetNoteUIVirtualNode(i))
        node->NoteUINode = AddNoteUINode(node);
  } catch (...) {
    // As in a category rebuild.
  }
}

PvgVirtualListNode TMainForm_NoteListCtrl::AddNoteUINode(PNoteListUIVirtualNode ANoteUINode) {
  TQVUIMain_NoteList *model = Model();
  PvgVirtualListNode node = List()->NewNode();
  node->VirtualItemType = NodeNote;
  node->VirtualItemObject = ANoteUINode;
  node->SelectMode = selCanBeSelected;
  const TUIMainNoteListViewMode view = model ? model->ViewMode() : noteView_Normal;
  if (view == noteView_Summary) {
    node->VirtualItemHeight = 80;
    node->ResourceName = QStringLiteral("ListSummaryItemStyle1");
  } else {
    node->VirtualItemHeight = 60;
    const bool words = model && view == noteView_Normal && !model->Data().HighLightWords.isEmpty();
    node->ResourceName = words ? QStringLiteral("NoteSearchResultListItemStyle")
                               : QStringLiteral("ListBoxItem1Style1");
  }
  return node;
}

PvgVirtualListNode TMainForm_NoteListCtrl::AddGroupUINode(const QString &AGroupName) {
  PvgVirtualListNode node = List()->NewNode();
  node->VirtualItemType = NodeGroup;
  node->SelectMode = selCannotBeSelected;
  node->VirtualItemHeight = 20;
  node->ResourceName = GroupStyle;
  node->NoteText = AGroupName;
  return node;
}

PRT_Note TMainForm_NoteListCtrl::NoteOfNode(const TvgVirtualListNode *ANode) {
  if (!ANode || ANode->VirtualItemType != NodeNote || !ANode->VirtualItemObject)
    return nullptr;
  return static_cast<PNoteListUIVirtualNode>(ANode->VirtualItemObject)->Note;
}

void TMainForm_NoteListCtrl::DoUISetFocusNote(PRT_Note ANote) {
  TQVUIMain_NoteList *model = Model();
  TvgVirtualListBox *list = List();
  PNoteListUIVirtualNode uiNode =
      model && ANote ? model->FindNoteUIVirtualNode(ANote->BaseObj.ObjMemID) : nullptr;
  if (!uiNode || !list)
    return;
  for (int i = 0; i < list->NodeCount(); ++i) {
    if (list->GetNode(i)->VirtualItemObject != uiNode)
      continue;
    // A new current row reports itself through the list's change event.
    const int before = list->NodeIndex();
    list->SetNodeIndex(i);
    if (before == i)
      NoteListControlChange();
    return;
  }
}

// A rebuild of the list leaves no current row when the editor's note was
// not listed yet (a category picked shows its last note afterwards): the
// keyboard would start at the top.  A row that is current stays so, and a
// selection of several rows stays as the person made it.
void TMainForm_NoteListCtrl::FocusEditedNote(PRT_Note ANote) {
  TvgVirtualListBox *list = List();
  if (!list || !ANote || list->NodeIndex() >= 0 || list->SelectedCount() > 1)
    return;
  for (int i = 0; i < list->NodeCount(); ++i)
    if (NoteOfNode(list->GetNode(i)) == ANote) {
      list->SetNodeIndex(i);
      return;
    }
}

// A note opened from outside the list (the ↗ of the desk toolbar's
// pop-ups, a sticky note's way to the main window) would otherwise find
// another note's row current, and FocusEditedNote leaves a current row
// alone: the list would highlight one note while the editor shows another,
// and the keyboard would go on from the wrong row.  Letting go here makes the
// shown note's row current (and scrolled into view) once the editor has
// switched; a note the list does not show leaves no row highlighted.
void TMainForm_NoteListCtrl::ReleaseRowsForNote(PRT_Note ANote) {
  TvgVirtualListBox *list = List();
  if (!list || (list->SelectedCount() <= 1 && NoteOfNode(list->Selected()) == ANote))
    return;
  list->ClearSelection();
  list->SetNodeIndex(-1);
}

PRT_Note TMainForm_NoteListCtrl::DoUIGetFocusNote() {
  return List() ? NoteOfNode(List()->Selected()) : nullptr;
}

PRT_Note TMainForm_NoteListCtrl::TopListedNote() const {
  TQVUIMain_NoteList *model = Model();
  TQVUIMain_Category *categories = CategoryModel();
  const int32_t count = model ? model->OrderCount() : 0;
  if (count == 0 || !categories)
    return nullptr;
  // A search lists its index as it stands (AddSearchRows).
  if (model->CategoryUIVirtualNode() == categories->GetUISearchMainRoot())
    return model->NoteAt(0);
  const TUIMainNoteListSortMode sort = model->SortMode();
  if (sort >= noteSort_None)
    return nullptr;
  return model->NoteAt(IsDescending(sort) ? count - 1 : 0);
}

PRT_Note TMainForm_NoteListCtrl::DoUIGetNoteByIndex(int32_t Index) {
  TvgVirtualListBox *list = List();
  if (!list || Index < 0 || Index >= list->NodeCount())
    return nullptr;
  try {
    return NoteOfNode(list->GetNode(Index));
  } catch (...) {
    return nullptr;
  }
}

int32_t TMainForm_NoteListCtrl::DoUIGetSelectedNoteIndex() {
  TvgVirtualListBox *list = List();
  try {
    return list && list->SelectedCount() > 0 ? int32_t(list->SelectedNodes().first()->Index) : -1;
  } catch (...) {
    return -1;
  }
}

bool TMainForm_NoteListCtrl::DoUIGetSelectedNoteList(PNoteNodeList AList) {
  TvgVirtualListBox *list = List();
  if (!list || !AList)
    return true;
  const QList<PvgVirtualListNode> &selected = list->SelectedNodes();
  for (qsizetype i = selected.size() - 1; i >= 0; --i)
    if (PRT_Note note = NoteOfNode(selected[i]))
      AddNoteNode(*AList, note);
  return true;
}

void TMainForm_NoteListCtrl::DoUIClearSelectedNoteList() {
  if (TvgVirtualListBox *list = List())
    list->ClearSelection();
}

// An item that shows a row is refreshed even while the window is hidden:
// the window shows it again as it stands, without a new layout.
void TMainForm_NoteListCtrl::DoUIRefreshNoteVisualItem(PRT_Note ANote) {
  TvgVirtualListBox *list = List();
  if (!list || !ANote)
    return;
  const QList<TvgVirtualListBoxItem *> &items = list->ListBoxItems();
  for (qsizetype i = items.size() - 1; i >= 0; --i) {
    PRT_Note note = NoteOfNode(items[i]->Node());
    if (!items[i]->isHidden() && note && note->BaseObj.ObjMemID == ANote->BaseObj.ObjMemID) {
      InitListBoxItemData(items[i], items[i]->Node());
      return;
    }
  }
}

// --- search -------------------------------------------------------------------------

void TMainForm_NoteListCtrl::SearchStartedEvent() {
  TQVUIMain_NoteList *model = Model();
  TQVUIMain_Category *categories = CategoryModel();
  TSearchTextBoxHelper *helper = SearchHelper();
  TQVSearchTask *task = fNoteListCtrlData.SearchTask.get();
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  if (!model || !categories || !helper || !task || !local)
    return;
  ShowNotFound(false);
  TQVBaseLocalCategoryStore *store = local->Categories();
  if (PRT_Category results = store ? store->Category_SearchMain() : nullptr) {
    auto lock = LockCategoryStore(store);
    ClearNoteNodeList(results->Notes);
  }
  auto *box = qobject_cast<QLineEdit *>(fSearchBox);
  const QString text = box ? box->text() : helper->Text();
  const QString words = text.trimmed();
  TQVUIBaseEditor *editor = model->UIEditor();
  auto setWords = [&] {
    model->SetHighLightWords(words);
    if (editor)
      editor->SetHighLightWords(words);
  };
  setWords();
  model->SetIsSearchMode(!words.isEmpty());
  TQVBaseSearchNoteEngine *engine = fUser->NoteSearchEngine();
  if (words.isEmpty()) {
    helper->SetIsSearching(false);
    helper->UpdateSearchTextBoxState();
    if (!engine)
      return;
    engine->NotifyCancelLastSearch(task);
    // The whole category comes back: listed over several turns, so the
    // window answers meanwhile; the list shows the results until then.
    if (PCategoryTreeUIVirtualNode focus = categories->FocusUICategory()) {
      model->SetCategoryUIVirtualNode(focus);
      if (focus == categories->GetUIAllNotesRoot())
        model->RelistAllInTurns();
      else
        model->RelistInTurns(focus->Category);
    }
    return;
  }
  if (!engine)
    return;
  if (model->CategoryUIVirtualNode() != categories->GetUISearchMainRoot()) {
    CacheShownNotes();
    model->SetCategoryUIVirtualNode(categories->GetUISearchMainRoot());
    setWords(); // the new listed node cleared them; the search keeps them
  }
  if (engine->Search(task, text)) {
    helper->SetIsSearching(true);
    helper->UpdateSearchTextBoxState();
  }
  DoRefreshSearchNoteList();
}

// The notes the list shows now, in the order shown: what the search looks in.
void TMainForm_NoteListCtrl::CacheShownNotes() {
  TQVUIMain_NoteList *model = Model();
  TNoteNodeList &cache = fNoteListCtrlData.SearchTask->CacheSearchNoteList;
  std::vector<TRT_NoteNode> &nodes = fNoteListCtrlData.ShownNotes;
  fNoteListCtrlData.ShownNotesReady = true;
  cache = {};
  nodes.clear();
  const bool descending = IsDescending(model->SortMode());
  const int32_t count = model->OrderCount();
  nodes.reserve(size_t(std::max(count, 0)));
  for (int32_t k = 0; k < count; ++k)
    if (const PRT_Note note = model->NoteAt(descending ? count - 1 - k : k))
      nodes.push_back({nullptr, nullptr, note, 0});
  for (TRT_NoteNode &node : nodes) // linked once the block no longer moves
    AppendNoteNode(cache, &node);
}

// The first search would write its nodes to pages never touched, each a
// fault taken on the UI thread (tens of milliseconds for tens of thousands
// of notes).  So the block is made for every note of the account after the
// list's first paint and its pages touched a slice per turn of the event
// loop, then emptied with its capacity kept; the model's spare nodes' list
// likewise.  A search that starts before the end takes the block as it is.
void TMainForm_NoteListCtrl::PrepareShownNotes() {
  std::vector<TRT_NoteNode> &nodes = fNoteListCtrlData.ShownNotes;
  if (fNoteListCtrlData.ShownNotesReady)
    return;
  if (nodes.capacity() == 0) {
    TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
    TQVBaseLocalNoteStore *notes = local ? local->Notes() : nullptr;
    nodes.reserve(size_t(std::max(notes ? notes->GetNoteCount() : 0, 1)));
  }
  constexpr size_t kSliceNodes = 8192;
  nodes.resize(std::min(nodes.size() + kSliceNodes, nodes.capacity()));
  if (nodes.size() < nodes.capacity()) {
    QTimer::singleShot(0, this, [this] { PrepareShownNotes(); });
    return;
  }
  nodes.clear();
  fNoteListCtrlData.ShownNotesReady = true;
  if (TQVUIMain_NoteList *model = Model())
    model->PrepareSpareNodes(); // the first search lets the listed nodes go
}

void TMainForm_NoteListCtrl::DoClearSearchNoteList() {
  TQVUIMain_NoteList *model = Model();
  TvgVirtualListBox *list = List();
  if (!model || !list)
    return;
  list->BeginUpdate();
  try {
    list->Clear();
    model->ClearNoteUIVirtualNodes();
  } catch (...) {
    // The list leaves update mode below.
  }
  list->EndUpdate();
}

void TMainForm_NoteListCtrl::DoAddSearchNote(PRT_Note ANote) {
  if (TQVUIMain_NoteList *model = Model())
    model->AddNoteUIVirtualNode(ANote);
}

void TMainForm_NoteListCtrl::DoOnSearchEnd(PQVSearchTask ASearchTask) {
  if (TSearchTextBoxHelper *helper = SearchHelper()) {
    helper->SetIsSearching(false);
    helper->UpdateSearchTextBoxState();
  }
  if (ASearchTask)
    ASearchTask->IsRunning = false;
  AppendSearchRows();
  TQVUIMain_NoteList *model = Model();
  ShowNotFound(model && model->Data().IsSearchMode && model->OrderCount() == 0);
}

// A search that ended without a note says so over the empty list; the next
// search or listing takes the notice away.
void TMainForm_NoteListCtrl::ShowNotFound(bool AShow) {
  QWidget *form = fNoteListCtrlData.MainForm;
  if (QWidget *notice = form ? FindVgObject(form, QStringLiteral("rtNotFind")) : nullptr)
    notice->setVisible(AShow);
}

// --- selection ------------------------------------------------------------------------

void TMainForm_NoteListCtrl::NoteListControlChange() {
  TQVUIMain_NoteList *model = Model();
  TvgVirtualListBox *list = List();
  if (!model || !list)
    return;
  PRT_Note note = NoteOfNode(list->Selected());
  TQVUIBaseEditor *editor = model->UIEditor();
  if (!note || (editor && note == editor->Note()))
    return;
  if (editor) {
    TBaseNoteTemplate *noteTemplate = nullptr;
    TQVBaseLocalNoteStore *notes =
        fUser && fUser->LocalStore() ? fUser->LocalStore()->Notes() : nullptr;
    if (notes && !note->RemoteInfo.Generator.isEmpty())
      if (TBaseNoteTemplateLink *link =
              notes->GetNoteTemplateByGenerator(note->RemoteInfo.Generator))
        noteTemplate = link->GetNoteTemplate(fApp);
    editor->SetNoteTemplate(noteTemplate);
  }
  // The editor is named by its id and the note by its local id.
  if (fApp)
    fApp->PostMessage(qvplatform::QuivetAppEditNote, MainWindowEditorID, note->BaseObj.ObjMemID);
}

// --- items ----------------------------------------------------------------------------

void TMainForm_NoteListCtrl::InitListBoxItem(TvgVirtualListBoxItem *AItem,
                                             PvgVirtualListNode ANode) {
  if (!AItem)
    return;
  AItem->installEventFilter(this); // its parts follow its size
  // An item serves one style all its life: headers and notes have their own.
  if (AItem->ResourceName() == GroupStyle) {
    auto *band = new TvgRectangle(AItem);
    band->setObjectName(QStringLiteral("background"));
    band->Fill = TvgBrush::Solid(QColor(0xFFEDF1F5));
    band->Stroke = TvgBrush();
    NewText(AItem, "text", 12, QColor(0xFF7D8591));
    if (ANode)
      InitListBoxItemData(AItem, ANode);
    return;
  }
  QFont font(NoteListFontName);
  font.setPixelSize(12);
  AItem->setFont(font);
  auto *title = new THighlightText(AItem);
  title->setObjectName(QStringLiteral("text"));
  QFont titleFont(NoteListFontName);
  titleFont.setPixelSize(13);
  title->setFont(titleFont);
  title->Color = QColor(0xFF333333);
  NewText(AItem, "textsize", 11, QColor(0xFF969BA5));
  NewText(AItem, "textdatetime", 11, QColor(0xFF969BA5));
  NewText(AItem, "summary", 11, QColor(0xFF7D8591));
  auto *star = new TStarMark(AItem);
  star->setObjectName(QStringLiteral("isStarred"));
  star->setFocusPolicy(Qt::NoFocus);
  NewText(AItem, "hasAttachment", 11, QColor(0xFF7D8591))->SetText(QStringLiteral("附件"));
  NewText(AItem, "isEncrypted", 11, QColor(0xFF7D8591))->SetText(QStringLiteral("加密"));
  auto *line = new TvgRectangle(AItem);
  line->setObjectName(QStringLiteral("line"));
  line->Fill = TvgBrush::Solid(QColor(0xFFE3E7EC));
  line->Stroke = TvgBrush();
  if (ANode)
    InitListBoxItemData(AItem, ANode);
}

// Children follow the item's size; only the parts the item has are placed.
// An item keeps its style, so its kind of row, all its life: the parts move
// only when the item's size changes (the item's resize event).
static void LayOutItem(TvgVirtualListBoxItem *AItem) {
  const int w = AItem->width();
  const int h = AItem->height();
  auto place = [AItem](const char *AName, QRect ARect) {
    if (QWidget *part = FindVgObject(AItem, QString::fromLatin1(AName)))
      part->setGeometry(ARect);
  };
  if (AItem->ResourceName() == GroupStyle) {
    place("background", QRect(0, 0, w, h));
    place("text", QRect(14, 0, std::max(0, w - 28), h));
    return;
  }
  place("text", QRect(14, 9, std::max(0, w - 50), 20));
  place("isStarred", QRect(w - 30, 10, 16, 16));
  place("textdatetime", QRect(14, 33, 140, 16));
  place("textsize", QRect(160, 33, 60, 16));
  place("hasAttachment", QRect(w - 86, 33, 28, 16));
  place("isEncrypted", QRect(w - 56, 33, 28, 16));
  place("summary", QRect(14, 52, std::max(0, w - 28), 20));
  place("line", QRect(8, h - 1, std::max(0, w - 16), 1));
}

void TMainForm_NoteListCtrl::InitListBoxItemData(TvgVirtualListBoxItem *AItem,
                                                 PvgVirtualListNode ANode) {
  try {
    if (!AItem || !ANode)
      return;
    if (ANode->VirtualItemType == NodeGroup) {
      if (auto *text = Part<TvgText>(AItem, "text"))
        text->SetText(ANode->NoteText);
      return;
    }
    PRT_Note note = NoteOfNode(ANode);
    if (!note)
      return;
    FillItemTexts(AItem, ANode);
    if (auto *star = Part<TStarMark>(AItem, "isStarred"))
      star->SetIsChecked(note->RemoteInfo.IsStarred);
    if (QWidget *attach = FindVgObject(AItem, QStringLiteral("hasAttachment")))
      attach->setVisible(note->LocalInfo.IsHasEmbedAttach);
    if (QWidget *lock = FindVgObject(AItem, QStringLiteral("isEncrypted")))
      lock->setVisible(note->RemoteInfo.IsEncrypted);
    if (auto *text = Part<THighlightText>(AItem, "text"))
      text->SetKeywords(Model() ? Model()->Data().HighLightWords : QString());
    SetStatusPicture(AItem, note);
  } catch (...) {
    // An item that cannot be filled keeps its old look.
  }
}

void TMainForm_NoteListCtrl::FillItemTexts(TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode) {
  PRT_Note note = NoteOfNode(ANode);
  const QString title = note->RemoteInfo.NoteTitle;
  if (auto *text = Part<TvgText>(AItem, "text"))
    text->SetText(title.isEmpty() ? QStringLiteral("未命名笔记") : title);
  if (auto *size = Part<TvgText>(AItem, "textsize"))
    size->SetText(QString());
  if (auto *date = Part<TvgText>(AItem, "textdatetime"))
    date->SetText(DateTimeText(note->RemoteInfo.UpdatedTime));
}

void TMainForm_NoteListCtrl::SetStatusPicture(TvgVirtualListBoxItem *AItem, PRT_Note ANote) {
  TvgRectangle *status = AItem->StatusObject();
  if (!status) {
    status = new TvgRectangle(AItem);
    status->resize(20, 20);
    status->Stroke = TvgBrush();
    status->hide();
    AItem->SetStatusObject(status);
  }
  QString name;
  const TLocalSyncOperation op = ANote->LocalInfo.SyncOp;
  if (op == soLocalCreate || op == soLocalUpdate)
    name = QStringLiteral("bmpNoteNeedSync");
  else if (ANote->LocalInfo.SyncingStatus == syncingStatusProcing)
    name = QStringLiteral("bmpNoteSyncing");
  status->setProperty("BitmapName", name);
  if (name.isEmpty()) {
    AItem->HideStatusObject();
    return;
  }
  status->Fill.Style = TvgBrushStyle::Bitmap;
  status->Fill.Bitmap = StatusBitmap(name);
  status->update();
  AItem->ShowStatusObject();
}

void TMainForm_NoteListCtrl::StarCheckBoxClick(TvgVirtualListBoxItem *AItem) {
  // The item shows whatever node it was last given: read it now.
  PRT_Note note = AItem ? NoteOfNode(AItem->Node()) : nullptr;
  TQVBaseLocalNoteStore *notes =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Notes() : nullptr;
  if (!note || !notes)
    return;
  notes->SetNoteIsStared(note, !note->RemoteInfo.IsStarred);
  if (TQVUIMain_Category *categories = CategoryModel())
    categories->RefreshCategoryTree(categories->GetUIFilter_StaredRoot());
  InitListBoxItemData(AItem, AItem->Node());
}

// --- hover and scrolling -----------------------------------------------------------------

void TMainForm_NoteListCtrl::NoteListApplyResource() {
  TvgVirtualListBox *list = List();
  if (!list)
    return;
  auto *hover = list->viewport()->findChild<TvgRectangle *>(QStringLiteral("hover"),
                                                            Qt::FindDirectChildrenOnly);
  if (!hover) {
    hover = new TvgRectangle(list->viewport());
    hover->setObjectName(QStringLiteral("hover"));
    hover->setAttribute(Qt::WA_TransparentForMouseEvents);
    hover->FillResource = QStringLiteral("brNoteListSelectionHover");
    hover->Stroke = TvgBrush();
    hover->hide();
  }
  fNoteListCtrlData.NoteItemHover = hover;
  list->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 9px; }"));
}

void TMainForm_NoteListCtrl::NoteListMouseOverItem(TvgVirtualListBoxItem *AItem) {
  TvgRectangle *hover = fNoteListCtrlData.NoteItemHover;
  if (!hover)
    return;
  if (!AItem) {
    hover->hide();
    return;
  }
  const QPoint at = AItem->mapTo(hover->parentWidget(), QPoint(0, 0));
  hover->setGeometry(at.x(), at.y() - 1, AItem->width(), AItem->height() + 1);
  hover->lower(); // under the rows' texts
  hover->show();
}

bool TMainForm_NoteListCtrl::NoteListMouseWheel() {
  if (TvgRectangle *hover = fNoteListCtrlData.NoteItemHover)
    hover->hide();
  return false;
}

double TMainForm_NoteListCtrl::NoteListGetSmallChange() {
  TQVUIMain_NoteList *model = Model();
  return model && model->ViewMode() == noteView_Summary ? 80 : 60;
}

QMimeData *TMainForm_NoteListCtrl::NoteListDragData(TvgVirtualListBoxItem *) {
  TvgVirtualListBox *list = List();
  QByteArray ids;
  for (PvgVirtualListNode node : list ? list->SelectedNodes() : QList<PvgVirtualListNode>())
    if (PRT_Note note = NoteOfNode(node))
      ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(note->BaseObj.ObjMemID);
  if (ids.isEmpty())
    return nullptr;
  auto *data = new QMimeData;
  data->setData(QString::fromLatin1(TMainForm_CategoryCtrl::NoteIdsMimeType), ids);
  return data;
}

// --- menus -----------------------------------------------------------------------------

// Menu commands run after the click that chose them has returned: a
// command may open a dialog or close this very menu.
void TMainForm_NoteListCtrl::AddMenuCommand(const QString &ACaption,
                                            std::function<void()> ACommand) {
  if (ACaption == QStringLiteral("-")) {
    fPopMenu->addSeparator();
    return;
  }
  AddMenuItem(fPopMenu.get(), ACaption, QString(),
              [this, ACommand = std::move(ACommand)] { QTimer::singleShot(0, this, ACommand); });
}

void TMainForm_NoteListCtrl::NoteListMouseUp(Qt::MouseButton AButton, QPoint AViewPos) {
  TvgVirtualListBox *list = List();
  if (!list)
    return;
  if (AButton == Qt::LeftButton) {
    TvgVirtualListBoxItem *item = list->ItemAt(AViewPos);
    QWidget *star = item ? FindVgObject(item, QStringLiteral("isStarred")) : nullptr;
    if (star && star->isVisible() &&
        star->rect().contains(star->mapFrom(list->viewport(), AViewPos)))
      StarCheckBoxClick(item);
    return;
  }
  TQVUIMain_NoteList *model = Model();
  TQVUIMain_Category *categories = CategoryModel();
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  if (AButton != Qt::RightButton || !model || !categories || !ui)
    return;
  ui->CloseVGPopMenu();
  if (!fPopMenu)
    fPopMenu = std::make_unique<QMenu>();
  fPopMenu->clear();
  ui->BaseUIData().PopMenu = fPopMenu.get();

  QPointer<TQVUIMain> main = fNoteListCtrlData.MainData->UIMainCtrl;
  QPointer<TvgVirtualListBox> sender = list;
  auto onList = [main, sender](void (TQVUIMain_NoteList::*AEvent)(QObject *)) {
    return [main, sender, AEvent] {
      if (main && main->NoteList())
        (main->NoteList()->*AEvent)(sender);
    };
  };
  auto onTree = [main, sender](void (TQVUIMain_Category::*AEvent)(QObject *)) {
    return [main, sender, AEvent] {
      if (main && main->Category())
        (main->Category()->*AEvent)(sender);
    };
  };
  auto onEditor = [main, sender](void (TQVUIBaseEditor::*AEvent)(QObject *)) {
    return [main, sender, AEvent] {
      if (main && main->NoteList() && main->NoteList()->UIEditor())
        (main->NoteList()->UIEditor()->*AEvent)(sender);
    };
  };
  const QList<PvgVirtualListNode> &selected = list->SelectedNodes();
  PRT_Note one = selected.size() == 1 ? NoteOfNode(selected.first()) : nullptr;
  if (categories->FocusUICategory() == categories->GetUITrashRoot()) {
    AddMenuCommand(QStringLiteral("还原"), onList(&TQVUIMain_NoteList::RestoreDeletedNotesEvent));
    AddMenuCommand(QStringLiteral("删除笔记"), onList(&TQVUIMain_NoteList::DeleteNotesEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("还原所有笔记"),
                   onList(&TQVUIMain_NoteList::RestoreAllDeletedNotesEvent));
    AddMenuCommand(QStringLiteral("清空回收站"), [main, sender] {
      if (main)
        main->EmptyTrashCategoryEvent(sender);
    });
  } else if (one) {
    AddMenuCommand(QStringLiteral("在新窗口打开"),
                   onList(&TQVUIMain_NoteList::OpenNoteInNewWindowEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("新建笔记"), onTree(&TQVUIMain_Category::NewNoteEvent));
    AddMenuCommand(QStringLiteral("复制笔记"), onTree(&TQVUIMain_Category::CopyNoteAsNewEvent));
    AddMenuCommand(QStringLiteral("删除"), onList(&TQVUIMain_NoteList::DeleteNotesEvent));
    AddMenuCommand(QStringLiteral("添加到快速访问"),
                   onList(&TQVUIMain_NoteList::AddNoteToTopBarEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    // The note is named by its id and found again when the command runs.
    const int32_t id = one->BaseObj.ObjMemID;
    const bool encrypt = !one->RemoteInfo.IsEncrypted;
    TQVBaseQuivetUser *user = fUser;
    AddMenuCommand(encrypt ? QStringLiteral("加密") : QStringLiteral("解密"), [main, user, id,
                                                                               encrypt] {
      TQVUIBaseEditor *editor = main && main->NoteList() ? main->NoteList()->UIEditor() : nullptr;
      TQVBaseLocalNoteStore *notes =
          user && user->LocalStore() ? user->LocalStore()->Notes() : nullptr;
      PRT_Note note = notes ? notes->FindNoteByLocalID(id) : nullptr;
      if (!editor || !note || note->BaseObj.ObjType != objNote)
        return;
      if (encrypt) {
        editor->SaveCurrentNote(false);
        editor->EncryptNoteEvent(note);
      } else {
        editor->DecryptNoteEvent(note);
      }
    });
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出"), onList(&TQVUIMain_NoteList::ExportNotesEvent));
    AddMenuCommand(QStringLiteral("导入"), onTree(&TQVUIMain_Category::ImportNotesEvent));
    if (one->RemoteInfo.Access == notePublic) {
      AddMenuCommand(QStringLiteral("复制分享地址"), onEditor(&TQVUIBaseEditor::CopyShareUrlEvent));
      AddMenuCommand(QStringLiteral("打开分享地址"), onEditor(&TQVUIBaseEditor::OpenShareUrlEvent));
    }
  } else if (selected.size() >= 2) {
    AddMenuCommand(QStringLiteral("删除"), onList(&TQVUIMain_NoteList::DeleteNotesEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出"), onList(&TQVUIMain_NoteList::ExportNotesEvent));
  } else {
    AddMenuCommand(QStringLiteral("新建笔记"), onTree(&TQVUIMain_Category::NewNoteEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导入"), onTree(&TQVUIMain_Category::ImportNotesEvent));
  }
  ShowMenu(list, list->viewport()->mapToGlobal(AViewPos));
}

void TMainForm_NoteListCtrl::ShowMenu(QWidget *ATarget, QPoint AGlobalPos) {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  TvgMenuPopup *popup = ui ? CreateVgPopupMenu(fApp, fPopMenu.get(), nullptr) : nullptr;
  if (!popup)
    return; // no theme: no menu
  popup->PlacementTarget = nullptr;
  popup->PlacementRectangle = QRect(AGlobalPos + QPoint(-8, -8), popup->size());
  if (ATarget == fSortButton)
    MarkSortMenu(popup);
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  popup->PopupNoFocus();
}

// Every row of the sort menu shows whether it names the current grouping
// or sort mode.
void TMainForm_NoteListCtrl::MarkSortMenu(TvgMenuPopup *APopup) {
  TQVUIMain_NoteList *model = Model();
  if (!model)
    return;
  static const int sortTags[] = {22, 21, 24, 23, 25, 26};
  const int groupTag = 11 + int(model->GroupMode());
  const int sortTag = model->SortMode() < noteSort_None ? sortTags[model->SortMode()] : 0;
  for (QWidget *child : APopup->findChildren<QWidget *>()) {
    auto *row = dynamic_cast<TvgBitmapMenuButton *>(child);
    if (!row || !row->MenuItem)
      continue;
    const int tag = row->MenuItem->data().toInt();
    row->BitmapResource = tag == groupTag || tag == sortTag ? QStringLiteral("bmpRadio_selected")
                                                            : QStringLiteral("rbEmptyIcon");
  }
}

void TMainForm_NoteListCtrl::SortButtonMouseUp() {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  QWidget *button = fSortButton;
  if (!ui || !button || !Model())
    return;
  ui->CloseVGPopMenu();
  if (!fPopMenu)
    fPopMenu = std::make_unique<QMenu>();
  fPopMenu->clear();
  ui->BaseUIData().PopMenu = fPopMenu.get();
  QPointer<TQVUIMain> main = fNoteListCtrlData.MainData->UIMainCtrl;
  for (const TSortMenuItem &item : TQVUIMain_NoteList::SortMenuItems()) {
    if (item.Caption == QStringLiteral("-")) {
      fPopMenu->addSeparator();
      continue;
    }
    const int32_t tag = item.Tag;
    AddMenuItemWithTag(fPopMenu.get(), item.Caption, QString(), tag, [this, main, tag] {
      QTimer::singleShot(0, this, [main, tag] {
        if (main && main->NoteList())
          main->NoteList()->SortMenuClick(tag);
      });
    });
  }
  ShowMenu(button, button->mapToGlobal(QPoint(0, button->height())));
}
