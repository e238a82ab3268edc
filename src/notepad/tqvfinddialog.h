// The find and replace dialog of the notepad, and the search it runs.
//
// One dialog class serves both commands: the replace form shows the replace
// text and its two buttons, the find form hides them.  The dialog only
// collects what to look for and says which button was pressed; the main
// window searches its editor (FindText) and replaces.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct TFindOptions {
  bool MatchCase = false;
  bool WholeWord = false; // a match starts a word and no letter or digit follows it
  bool Down = true;
};

// The index of the first match of AWhat in AText searching from AStart
// (downwards: matches starting at AStart or later; upwards: matches starting
// at AStart or earlier), or -1.
qsizetype FindText(const QString &AText, const QString &AWhat, qsizetype AStart,
                   const TFindOptions &AOptions);

class TQVFindDialog : public QDialog {
public:
  enum class TKind { Find, Replace };

  TQVFindDialog(TKind AKind, QWidget *AParent);

  TKind Kind() const { return fKind; }
  QString FindWhat() const;
  QString ReplaceWith() const;
  TFindOptions Options() const;
  void SetMatchCase(bool AValue);

  std::function<void()> OnFind;
  std::function<void(bool AAll)> OnReplace;

private:
  TKind fKind;
  QLineEdit *fFindEdit;
  QLineEdit *fReplaceEdit;
  QCheckBox *fMatchCase;
  QCheckBox *fWholeWord;
  QRadioButton *fDown;
};
