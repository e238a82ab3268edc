// The bookmark list of one account: shortcuts to notes and categories shown
// on the main window's top bar.
//
// The list owns its bookmarks and keeps them in display order.  It is read
// once, when the account makes it, from the settings table of the account's
// note database, and the whole list is written back after every add and
// delete, in one transaction of the account's local objects store:
//
//   Bookmarks.count      the number of bookmarks written
//   Bookmark<n>.type     TBookmarkType as an integer, n = 1..count
//   Bookmark<n>.id       the local id of the note or category
//
// Only valid bookmarks are written, numbered from 1 in list order; sections
// above the count left by a longer list are ignored.  A bookmark names its
// target by local id and finds the record and its caption on first need
// through the account's stores; the caption is then kept.
//
// Used on the user-interface thread only.
#pragma once

#include "base/bases/tqvbasebookmarks.h"

#include <memory>
#include <vector>

class TQVBaseLocalObjectsStore;

class TQVBookMarks : public TQVBaseBookMarks {
public:
  // Makes the list and reads it through its own connection; a database that
  // does not open gives an empty list.
  explicit TQVBookMarks(TQVBaseQuivetUser *AUser);
  ~TQVBookMarks() override;

  // A blank bookmark, not in the list.
  static std::unique_ptr<TQVBookMark> NewBookMark();

  int32_t GetBookMarkCount() override;
  PQVBookMark GetBookMark(int32_t Index) override;
  QString GetBookMarkCaption(PQVBookMark ABookmark) override;
  void Save() override;
  void Clear() override;
  void DeleteBookMark(PQVBookMark &ABookMark) override;
  PQVBookMark AddNoteBookMark(PQVBookMark Ainsertafterbookmark, PRT_Note ANote) override;
  PQVBookMark AddCategoryBookMark(PQVBookMark Ainsertafterbookmark,
                                  PRT_Category ACategory) override;
  PQVBookMark GetNoteBookMarkByNoteID(int32_t ANoteID) override;
  PQVBookMark GetNoteBookMark(PRT_Note ANote) override;
  PQVBookMark GetCategoryBookMark(PRT_Category ACategory) override;

private:
  TQVBaseLocalObjectsStore *LocalStore() const;
  void Load();
  // Places a new bookmark: appended to an empty list, first without
  // AInsertAfter or when AInsertAfter is not in the list, else right after it.
  PQVBookMark Insert(std::unique_ptr<TQVBookMark> AMark, PQVBookMark AInsertAfter);
  PQVBookMark AddBookMark(PQVBookMark AInsertAfter, TBookmarkType AType, int32_t AID, void *AObject,
                          const QString &ACaption);
  // The last bookmark of that type and id.
  PQVBookMark FindLast(TBookmarkType AType, int32_t AID);
  // Saves and asks the main window to redraw its bookmarks.
  void ListChanged();

  std::vector<std::unique_ptr<TQVBookMark>> fList;
};
