// The tag text box: turns an ordinary text box (a QLineEdit) into the
// editor of a note's tags.  Each tag is a rounded button inside the box;
// the tag caret (CaretTagIndex, 0 .. count) stands between the buttons, and
// the text typed at it becomes a tag on Enter, on Left or Right at its
// edge, and when the box loses the focus.  Under the box floats the tag
// helper's pop-up (taghelperform.h), which never takes the keyboard.
//
// Layout inside the box:
//   - the typed text starts after the buttons before the caret (the box's
//     left text margin: 3 with no tags, else the widths of those buttons
//     plus 4 each, less 1 when the caret is not at 0);
//   - the buttons stand in a row from x = 1, 4 apart, and the ones after
//     the caret move right by the typed text's width + 12.
//
// Tag names follow the note store's rule (SplitNoteTagText): a typed text
// with commas gives several tags, each trimmed and cut to the store's
// length, and a tag the box has already is not added twice.  Tags compare
// exactly.  Tags leave the box only as text (Tags); the store keeps them.
//
// Lifetime: the controller lives as long as its editor pane; the buttons
// and the pop-up belong to the box and go with it.  The pop-up's 200 ms
// hide check is an application timer task that the controller ends when it
// goes, and that ends itself when it finds the controller gone.
#pragma once

#include "ui/formbase/tfrmbasevg2.h"

#include "base/bases/tqvbaseapp.h"
#include "base/model/qvbase_classtype.h"

#include <QLineEdit>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TQVBaseQuivetUser;
class TTagHelperCtrl;
class TvgCornerButton;

using TOnUpdateTag = std::function<bool()>;

// The property a text box of a dialog file carries while the theme gives it
// a hint text of its own (set by the dialog layer).
inline constexpr const char *TextBoxHasInputHint = "qvHasInputHint";
// The property a tag box carries while it holds tags: such a box shows no
// hint text, the theme's own included (the dialog layer's box follows it).
inline constexpr const char *TextBoxHoldsTags = "qvHoldsTags";

class TvgTagTextBoxController {
public:
  // The pop-up is placed by the box's place on the screen, so the box's
  // window is not needed.
  TvgTagTextBoxController(PRT_Note ANote, QLineEdit *ATextBox, TQVBaseApp *App,
                          TQVBaseQuivetUser *AUser);
  ~TvgTagTextBoxController();
  TvgTagTextBoxController(const TvgTagTextBoxController &) = delete;
  TvgTagTextBoxController &operator=(const TvgTagTextBoxController &) = delete;

  TQVBaseQuivetUser *User() const { return fUser; }
  PRT_Note Note() const { return fNote; }
  // A new note hides the pop-up, which shows the states of the old one.
  void SetNote(PRT_Note ANote);
  // The box, or nullptr once it is gone.
  QLineEdit *TextBox() const { return fBoxAlive ? fTextBox : nullptr; }

  // Buttons for the tags of ATag (see the head of this file) at the caret;
  // the last one made, or nullptr when none was (blank or present).  The
  // caller lays them out (UpdateLayout) and notifies (UpdateTagNotify).
  TvgCornerButton *AddTag(const QString &ATag);
  // Removes the last button whose text is exactly ATag, lays out and
  // notifies.
  void DeleteTag(const QString &ATag);
  void ClearTags();
  bool HasTag(const QString &ATag) const;
  // The button texts in order, joined with ",".
  QString Tags() const;
  int TagButtonCount() const { return int(fNoteTagButtons.size()); }
  TvgCornerButton *GetTagButton(int AIndex) const;
  int CaretTagIndex() const { return fCaretTagIndex; }

  void BeginUpdate();
  void EndUpdate();
  void SetCaretToStart();
  void SetCaretToEnd();
  void UpdateContentPadding();
  void UpdateTagButtonsBounds();
  void UpdateLayout();
  // Makes the pop-up when missing, refreshes its states, then OnUpdateTag.
  void UpdateTagNotify();
  void ShowHint(bool AIsShow);

  // The pop-up and its helper, made on the first call.
  TfrmBaseVG2 *TagHelpForm();
  TTagHelperCtrl *TagHelper() const { return fTagHelperCtrl.get(); }
  void ShowTagHelpForm();
  void DoCheckHideTagHelpFormTimerProc(PNormalTimerTask ATimerTask);
  bool IsCheckHideTimerRunning() const { return fCheckHideTagHelpFormTimer != nullptr; }

  std::function<void(QObject *Sender)> OnChange;
  TOnUpdateTag OnUpdateTag;
  // Where the mouse is, on the screen (replaceable for tests).
  std::function<QPoint()> CursorPos;

  static constexpr int TagButtonGap = 4;
  static constexpr int TagButtonHeight = 20;
  static constexpr int CheckHideInterval = 200;
  static inline const QString HintText = QStringLiteral("点击添加标签");

private:
  class EventFilter;
  friend class EventFilter;

  bool HandleKeyDown(int AKey);
  void OnTagTextBoxEnterFocus();
  void OnTagTextBoxKillFocus();
  void OnTagTextBoxMouseDown(double AX);
  void DoTagButtonClick(TvgCornerButton *Sender);
  // The typed text as tags at the caret (see the head of this file).
  bool CommitTypedText();
  TvgCornerButton *NewTagButton(const QString &ATag);
  void RemoveButtonAt(int AIndex);
  // Sets TextBoxHoldsTags to whether the box holds tags now.
  void MarkHoldsTags();
  void StopCheckHideTimer();
  void CallOnUpdateTag();
  double TypedTextWidth() const;

  // The box is watched as a QWidget: while it is being destroyed it is no
  // QLineEdit any more, and must not be treated as one.
  QLineEdit *fTextBox;
  QPointer<QWidget> fBoxAlive;
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  PRT_Note fNote;
  QList<TvgCornerButton *> fNoteTagButtons;
  int fCaretTagIndex = 0;
  int fUpdateCount = 0;
  QPointer<TfrmBaseVG2> fTagHelpForm;
  std::unique_ptr<TTagHelperCtrl> fTagHelperCtrl;
  PNormalTimerTask fCheckHideTagHelpFormTimer = nullptr;
  // Held by the timer task's handler, which runs only while it is alive.
  std::shared_ptr<TvgTagTextBoxController *> fAlive;
  std::unique_ptr<EventFilter> fFilter;
  QList<QMetaObject::Connection> fConnections;
};
