// The bookmark list base of one account, and the bookmark record.
//
// A bookmark names a note or a category by its local id; the concrete list
// resolves the id to the record (BookMarkObject) and its caption, keeps the
// bookmarks in display order, owns them, and stores them in the account's
// settings table.  Every slot but the constructor is the concrete list's.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

class TQVBaseQuivetUser;

enum TBookmarkType : uint8_t { markUnknown, markNote, markCategory };

struct TQVBookMark {
  TObjectType ObjType = objUnknown;
  TBookmarkType BookMarkType = markUnknown;
  bool IsValid = false;           // only valid bookmarks are saved
  void *BookMarkObject = nullptr; // the TRT_Note or TRT_Category once resolved
  int32_t BookMarkID = 0;         // local id of the note or category
  QString Caption;                // title or name once resolved
};
using PQVBookMark = TQVBookMark *;

// Empties Caption.
inline void ClearBookMark(TQVBookMark &Mark) {
  Mark.Caption.clear();
}

class TQVBaseBookMarks {
public:
  explicit TQVBaseBookMarks(TQVBaseQuivetUser *AUser) : fUser(AUser) {}
  virtual ~TQVBaseBookMarks() = default;
  TQVBaseBookMarks(const TQVBaseBookMarks &) = delete;
  TQVBaseBookMarks &operator=(const TQVBaseBookMarks &) = delete;

  TQVBaseQuivetUser *User() const { return fUser; }
  int32_t BookMarkCount() { return GetBookMarkCount(); }

  virtual int32_t GetBookMarkCount() = 0;
  virtual PQVBookMark GetBookMark(int32_t Index) = 0;
  virtual QString GetBookMarkCaption(PQVBookMark ABookmark) = 0;
  virtual void Save() = 0;
  virtual void Clear() = 0;
  // Frees the bookmark and clears the caller's pointer.
  virtual void DeleteBookMark(PQVBookMark &ABookMark) = 0;
  virtual PQVBookMark AddNoteBookMark(PQVBookMark Ainsertafterbookmark, PRT_Note ANote) = 0;
  virtual PQVBookMark AddCategoryBookMark(PQVBookMark Ainsertafterbookmark,
                                          PRT_Category ACategory) = 0;
  virtual PQVBookMark GetNoteBookMarkByNoteID(int32_t ANoteID) = 0;
  virtual PQVBookMark GetNoteBookMark(PRT_Note ANote) = 0;
  virtual PQVBookMark GetCategoryBookMark(PRT_Category ACategory) = 0;

protected:
  TQVBaseQuivetUser *fUser;
};
