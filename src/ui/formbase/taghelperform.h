// The tag helper: fills the pop-up under a tag text box with the note's
// tags and every other tag of the account, as rounded buttons.  A click on
// a tag the box lacks adds it to the box; a click on a tag the box has
// removes it.
//
// A button's state is its TagString:
//   "n" normal, the box lacks the tag (click adds)     #FFF0F0F0 / #FFD2D2D2
//   "a" the same under the mouse                       #FFF8E5B1 / #FFE2CE91
//   "d" the box has the tag (click removes)            #FFD1D1D1 / #FFC5C5C5
//
// Tags are compared exactly (letter case and blanks count), everywhere.
// The tag names come from the account's tag categories and the note's tag
// text as the stores split it; nothing here builds a query from them.
#pragma once

#include "ui/controls/tvgcornerbutton.h"
#include "ui/formbase/tfrmbasevg2.h"

#include "base/model/qvbase_classtype.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QScrollArea;
class TQVBaseQuivetUser;
class TvgRectangle;
class TvgTagTextBoxController;

class TTagHelperCtrl {
public:
  explicit TTagHelperCtrl(TfrmBaseVG2 *ATagForm);
  ~TTagHelperCtrl();
  TTagHelperCtrl(const TTagHelperCtrl &) = delete;
  TTagHelperCtrl &operator=(const TTagHelperCtrl &) = delete;

  TvgTagTextBoxController *TagTextBoxController() const { return fTagTextBoxController; }
  void SetTagTextBoxController(TvgTagTextBoxController *AValue) { fTagTextBoxController = AValue; }

  // Fills and shows the pop-up for ANote (only while it is hidden); with no
  // tag to offer (none on the note, none in the account) it stays hidden,
  // an empty box under the one being typed in.  True when it shows.
  bool Execute(PRT_Note ANote, TQVBaseQuivetUser *AUser);
  // A button for ATag in the content, or nullptr for a blank tag.
  TvgCornerButton *AddTag(const QString &ATag);
  void ClearHelpTagButtons();
  // Each button "d" when the box has its tag, else "n".
  void UpdateHelpTagButtons();
  QList<TvgCornerButton *> HelpTagButtons() const;
  TvgRectangle *ContentRect() const { return fContent; }

  void HelpTagButtonNormal(TvgCornerButton *AControl);
  void HelpTagButtonDisable(TvgCornerButton *AControl);

  static constexpr int DefaultTagButtonHeight = 20;
  static constexpr int MaxFormHeight = 600;

private:
  bool BoxHasTag(const QString &ATag) const;
  void DoHelpTagButtonMouseEnter(TvgCornerButton *Sender);
  void DoHelpAddTagButtonOnClick(TvgCornerButton *Sender);
  void DoHelpDeleteTagButtonOnClick(TvgCornerButton *Sender);
  // Places ASender in the flowing rows (see Execute).
  void PlaceInRows(TvgCornerButton *AButton, int AExtra, int &AX, int &AY);

  QPointer<TfrmBaseVG2> fForm;
  TvgTagTextBoxController *fTagTextBoxController = nullptr;
  QList<QPointer<TvgCornerButton>> fHelpTagButtons;
  TvgRectangle *fBackground;
  QScrollArea *fScrollBox;
  TvgRectangle *fContent;
};

// The tag names of the account's tag categories, in their order.
QStringList AccountTagNames(TQVBaseQuivetUser *AUser);
