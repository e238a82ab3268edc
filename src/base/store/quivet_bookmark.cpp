/*
 * Keeps one account's bookmarks in a vector that owns them and mirrors it to numbered sections in
 * the objects database. The constructor fills the vector from the database, and after that the
 * vector is the working copy. Adding or deleting changes the vector first, then ListChanged writes
 * the whole list out and calls the main window's update callback. Callers hold plain pointers into
 * the list, which stay good until that bookmark is deleted or the list is cleared. Without a user
 * or local store, loading and saving do nothing.
 */
#include "base/store/quivet_bookmark.h"

#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const QString ListSection = QStringLiteral("Bookmarks");
const QString CountKey = QStringLiteral("count");
const QString TypeKey = QStringLiteral("type");
const QString IdKey = QStringLiteral("id");

QString markSection(int32_t ANumber) {
  return QStringLiteral("Bookmark") + QString::number(ANumber);
}

// A stored number other than the two known kinds becomes markUnknown, so the cast is made only for
// values the enum names.
TBookmarkType bookmarkTypeFrom(int AValue) {
  return AValue == markNote || AValue == markCategory ? static_cast<TBookmarkType>(AValue)
                                                      : markUnknown;
}

} // namespace

TQVBookMarks::TQVBookMarks(TQVBaseQuivetUser *AUser) : TQVBaseBookMarks(AUser) {
  Load();
}

TQVBookMarks::~TQVBookMarks() {
  // Frees the entries without saving, so the stored list outlives this object.
  Clear();
}

std::unique_ptr<TQVBookMark> TQVBookMarks::NewBookMark() {
  auto mark = std::make_unique<TQVBookMark>();
  mark->ObjType = objBookmark;
  return mark;
}

TQVBaseLocalObjectsStore *TQVBookMarks::LocalStore() const {
  return fUser ? fUser->DefLocal() : nullptr;
}

void TQVBookMarks::Load() {
  TQVBaseLocalObjectsStore *store = LocalStore();
  if (!store)
    return;
  try {
    // Must outlive ini, which works on its raw pointer; locals are destroyed in reverse order, so
    // ini goes first.
    std::unique_ptr<TSQLite3Database> db = store->OpenObjectsDB();
    if (!db)
      return;
    TDBIni ini(db.get());
    const int count = ini.ReadInteger(ListSection, CountKey, 0);
    for (int n = 1; n <= count; ++n) {
      std::unique_ptr<TQVBookMark> mark = NewBookMark();
      mark->BookMarkType = bookmarkTypeFrom(ini.ReadInteger(markSection(n), TypeKey, 0));
      mark->BookMarkID = ini.ReadInteger(markSection(n), IdKey, 0);
      // Entries of unknown type are valid too: they keep their place and Save writes them back, as
      // markUnknown.
      mark->IsValid = true;
      fList.push_back(std::move(mark));
    }
  } catch (...) {
    // The list stays as far as it was read.
  }
}

int32_t TQVBookMarks::GetBookMarkCount() {
  return static_cast<int32_t>(fList.size());
}

PQVBookMark TQVBookMarks::GetBookMark(int32_t Index) {
  if (Index < 0 || Index >= GetBookMarkCount())
    return nullptr;
  return fList[static_cast<size_t>(Index)].get();
}

QString TQVBookMarks::GetBookMarkCaption(PQVBookMark ABookmark) {
  if (!ABookmark)
    return {};
  if (!ABookmark->Caption.isEmpty())
    return ABookmark->Caption;
  TQVBaseLocalObjectsStore *store = LocalStore();
  if (!store)
    return {};
  // A target that is not found leaves both the object and the caption unset, so the next call
  // looks it up again.
  if (ABookmark->BookMarkType == markNote && store->Notes()) {
    if (!ABookmark->BookMarkObject)
      ABookmark->BookMarkObject = store->Notes()->FindNoteByLocalID(ABookmark->BookMarkID);
    if (ABookmark->BookMarkObject)
      ABookmark->Caption = static_cast<PRT_Note>(ABookmark->BookMarkObject)->RemoteInfo.NoteTitle;
  } else if (ABookmark->BookMarkType == markCategory && store->Categories()) {
    if (!ABookmark->BookMarkObject)
      ABookmark->BookMarkObject = store->Categories()->FindCategoryByID(ABookmark->BookMarkID);
    if (ABookmark->BookMarkObject)
      ABookmark->Caption =
          static_cast<PRT_Category>(ABookmark->BookMarkObject)->RemoteInfo.CategoryName;
  }
  return ABookmark->Caption;
}

void TQVBookMarks::Save() {
  TQVBaseLocalObjectsStore *store = LocalStore();
  if (!store)
    return;
  try {
    std::unique_ptr<TSQLite3Database> db = store->BeginTransactionDB();
    if (!db)
      return;
    // The inner try lets a failed write still reach EndTransactionDB, and its scope ends ini
    // before db is moved away.
    try {
      TDBIni ini(db.get());
      int32_t written = 0;
      for (const std::unique_ptr<TQVBookMark> &mark : fList) {
        if (!mark->IsValid)
          continue;
        // Counts only written marks, so numbering has no gaps: with the second of three marks
        // invalid, the first and third become Bookmark1 and Bookmark2 and count is 2.
        ++written;
        ini.WriteInteger(markSection(written), TypeKey, mark->BookMarkType);
        ini.WriteInteger(markSection(written), IdKey, mark->BookMarkID);
      }
      ini.WriteInteger(ListSection, CountKey, written);
    } catch (...) {
      // Handed back below all the same; a failed save stays silent.
    }
    store->EndTransactionDB(std::move(db));
  } catch (...) {
    // Saving bookmarks never stops the caller.
  }
}

void TQVBookMarks::Clear() {
  while (!fList.empty()) {
    ClearBookMark(*fList.back());
    fList.pop_back();
  }
}

// Matches by address. A pointer not in the list, null included, changes nothing and saves nothing.
void TQVBookMarks::DeleteBookMark(PQVBookMark &ABookMark) {
  const auto found =
      std::find_if(fList.begin(), fList.end(), [&](const std::unique_ptr<TQVBookMark> &mark) {
        return mark.get() == ABookMark;
      });
  if (found == fList.end())
    return;
  ClearBookMark(**found);
  fList.erase(found);
  // The bookmark is already freed here; clearing the caller's pointer before ListChanged keeps the
  // update callback from meeting it dangling.
  ABookMark = nullptr;
  ListChanged();
}

PQVBookMark TQVBookMarks::Insert(std::unique_ptr<TQVBookMark> AMark, PQVBookMark AInsertAfter) {
  // Taken before the move empties AMark. The vector moves only the owning pointers, so this
  // address stays valid when it grows.
  PQVBookMark mark = AMark.get();
  auto position = fList.begin();
  if (!fList.empty() && AInsertAfter) {
    const auto after =
        std::find_if(fList.begin(), fList.end(), [&](const std::unique_ptr<TQVBookMark> &item) {
          return item.get() == AInsertAfter;
        });
    if (after != fList.end())
      position = std::next(after);
  }
  fList.insert(position, std::move(AMark));
  return mark;
}

PQVBookMark TQVBookMarks::AddBookMark(PQVBookMark AInsertAfter, TBookmarkType AType, int32_t AID,
                                      void *AObject, const QString &ACaption) {
  std::unique_ptr<TQVBookMark> mark = NewBookMark();
  mark->BookMarkType = AType;
  mark->BookMarkID = AID;
  mark->BookMarkObject = AObject;
  mark->Caption = ACaption;
  mark->IsValid = true;
  PQVBookMark added = Insert(std::move(mark), AInsertAfter);
  ListChanged();
  return added;
}

PQVBookMark TQVBookMarks::AddNoteBookMark(PQVBookMark Ainsertafterbookmark, PRT_Note ANote) {
  if (!ANote)
    return nullptr;
  // A note already bookmarked keeps its entry and position; Ainsertafterbookmark is then ignored
  // and nothing is saved.
  if (PQVBookMark existing = GetNoteBookMark(ANote))
    return existing;
  return AddBookMark(Ainsertafterbookmark, markNote, ANote->BaseObj.ObjMemID, ANote,
                     ANote->RemoteInfo.NoteTitle);
}

PQVBookMark TQVBookMarks::AddCategoryBookMark(PQVBookMark Ainsertafterbookmark,
                                              PRT_Category ACategory) {
  if (!ACategory)
    return nullptr;
  if (PQVBookMark existing = GetCategoryBookMark(ACategory))
    return existing;
  return AddBookMark(Ainsertafterbookmark, markCategory, ACategory->BaseObj.ObjMemID, ACategory,
                     ACategory->RemoteInfo.CategoryName);
}

// Load does not filter duplicates, so the search runs from the back: among note 5, category 5,
// note 5 it returns the third entry.
PQVBookMark TQVBookMarks::FindLast(TBookmarkType AType, int32_t AID) {
  for (auto it = fList.rbegin(); it != fList.rend(); ++it)
    if ((*it)->BookMarkType == AType && (*it)->BookMarkID == AID)
      return it->get();
  return nullptr;
}

PQVBookMark TQVBookMarks::GetNoteBookMarkByNoteID(int32_t ANoteID) {
  return FindLast(markNote, ANoteID);
}

// Compares the local id, not the record's address, so a loaded bookmark whose BookMarkObject is
// still unset is found too.
PQVBookMark TQVBookMarks::GetNoteBookMark(PRT_Note ANote) {
  return ANote ? FindLast(markNote, ANote->BaseObj.ObjMemID) : nullptr;
}

PQVBookMark TQVBookMarks::GetCategoryBookMark(PRT_Category ACategory) {
  return ACategory ? FindLast(markCategory, ACategory->BaseObj.ObjMemID) : nullptr;
}

// Save swallows its own exceptions, so the window is updated even when writing fails.
void TQVBookMarks::ListChanged() {
  Save();
  TQVUIBaseFormMain *main = fUser ? fUser->UIMain() : nullptr;
  if (main && main->UIDoUpdateBookmark)
    main->UIDoUpdateBookmark();
}
