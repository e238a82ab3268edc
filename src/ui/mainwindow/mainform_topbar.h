// The bookmarks bar of the main window, and the text-file loader.
//
// The bar shows one button per valid bookmark of the account (the account's
// bookmarks object keeps the list, its order and its storage), left to
// right from x = 2 with 5 px between buttons.  A button is as wide as its
// caption + 28 (+ 20 for a category's icon), at most 200, cut to what is
// left of the bar; once less than 25 px remain, the walk stops and the
// overflow button offers the rest in a menu.  One routine (RelayoutBookmarks)
// lays the row out at creation and after every change, reusing the button
// of a bookmark.
//
// A click opens the note (through "所有笔记" and the note list) or focuses
// the category; a click on the last 15 px of a bar button, or "删除" of its
// context menu, removes the bookmark.  Dropping a note row or a category on
// the bar pins it after the bookmark whose button lies left of the drop.
//
// Buttons hold their bookmark by pointer only while the bookmarks object
// keeps it: every change of the list reaches RelayoutBookmarks (through the
// model's UIDoUpdateBookmark) before the next event, and a removal takes the
// button down first.
#pragma once

#include "base/bases/tqvbasebookmarks.h"

#include <QObject>
#include <QPushButton>
#include <QString>

#include <vector>

class QMenu;
class QMimeData;
class TfrmMain;
class TQVBaseApp;
class TQVBaseQuivetUser;
struct TUIMainData;

// A button of the bar: its bookmark, caption, a category's icon and the
// delete mark that shows while the pointer is over it.
class TBookmarkButton : public QPushButton {
public:
  TBookmarkButton(QWidget *AParent, PQVBookMark ABookMark);
  PQVBookMark TagObject() const { return fBookMark; }
  bool IsDeleteShown() const { return fHover; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  PQVBookMark fBookMark;
  bool fHover = false;
};

class TMainForm_TopBarBookMark : public QObject {
public:
  static constexpr int BookMarkGap = 5;
  static constexpr int BookMarkStartLeft = 2;
  static constexpr int MaxButtonWidth = 200;
  static constexpr int DeleteMarkWidth = 15;
  // Drag payloads the bar accepts: a note's or a category's local id.

  TMainForm_TopBarBookMark(TQVBaseApp *App, TQVBaseQuivetUser *AUser, TUIMainData *AMainData,
                           TfrmMain *AMainForm);
  ~TMainForm_TopBarBookMark() override;
  TMainForm_TopBarBookMark(const TMainForm_TopBarBookMark &) = delete;
  TMainForm_TopBarBookMark &operator=(const TMainForm_TopBarBookMark &) = delete;

  const std::vector<TBookmarkButton *> &Buttons() const { return fBookmarkButtons; }
  // The width a bookmark's button needs at AX; 0 when no room is left.
  int BookmarkButtonWidth(PQVBookMark ABookMark, int AX) const;
  void RelayoutBookmarks();
  // A click on a bar button at APos (button coordinates): delete on its
  // last 15 px, else open.
  void BookmarkButtonClick(TBookmarkButton *AButton, QPoint APos);
  // Opens a bookmark's note or category (the overflow menu's items too).
  void OpenBookmark(PQVBookMark ABookMark);
  void DeleteBookmark(TBookmarkButton *AButton);
  // The bookmarks without a button, in list order (the overflow menu's).
  std::vector<PQVBookMark> OverflowBookmarks() const;
  void ShowBookmarkMenu();
  void ShowDeleteMenu(TBookmarkButton *AButton);
  // Pins what a drop at AX (bar coordinates) carries: notes of the note list
  // (their ids) or the category of the tree's dragged item; false for
  // anything else.
  bool BookmarkDragDrop(const QMimeData *AData, int AX);
  void ToggleBar();

private:
  friend class TBookmarkBarFilter;
  QWidget *Bar() const { return fBar; }
  int BarWidth() const;
  TBookmarkButton *AddBookmarkButton(PQVBookMark ABookMark, int AX);
  void RemoveBookmarkButton(TBookmarkButton *AButton);
  PQVBookMark PredecessorAt(int AX) const;
  void ShowPopup(QMenu *AMenu, QWidget *ATarget);

  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TUIMainData *fMainData;
  TfrmMain *fMainForm;
  QWidget *fBar = nullptr;                         // rtBookmarks
  QWidget *fMoreButton = nullptr;                  // btnBookmarkMore
  std::vector<TBookmarkButton *> fBookmarkButtons; // owned by the bar widget
  QMenu *fMenu = nullptr;
  QObject *fFilter = nullptr;
};

// The whole file as text: a UTF-8 byte order mark is skipped, valid UTF-8
// is read as UTF-8, anything else as GB18030 (the Chinese system code page
// the files come from); an empty or unreadable file gives "".
QString LoadTextFile(const QString &AFileName);
