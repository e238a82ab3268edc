// The find and replace dialog (see tqvfinddialog.h).
#include "notepad/tqvfinddialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Letters and digits only: an underscore ends a word, so "foo" counts as a whole word in
// "foo_bar".
bool IsWordChar(QChar c) {
  return c.isLetterOrNumber();
}

// Looks only at the characters on either side of the match; the start and end of the text count as
// word edges.
bool IsWholeWord(const QString &AText, qsizetype AAt, qsizetype ALength) {
  const bool starts = AAt == 0 || !IsWordChar(AText[AAt - 1]);
  const qsizetype end = AAt + ALength;
  return starts && (end >= AText.size() || !IsWordChar(AText[end]));
}

} // namespace

// Repeats the plain search until a match passes the whole-word test. For "cat" in "concat cat"
// from 0, the match at 3 follows an "n" and is refused, the search resumes at 4, and 7 is
// returned.
qsizetype FindText(const QString &AText, const QString &AWhat, qsizetype AStart,
                   const TFindOptions &AOptions) {
  if (AWhat.isEmpty())
    return -1;
  const Qt::CaseSensitivity cs = AOptions.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  qsizetype at = AStart;
  for (;;) {
    if (AOptions.Down) {
      // Qt counts a negative start from the end of the text, so it is raised to 0.
      at = AText.indexOf(AWhat, std::max<qsizetype>(at, 0), cs);
    } else {
      // A match refused at 0 leaves -1 here, which lastIndexOf would take as the last character,
      // starting the upward search over without end.
      if (at < 0)
        return -1;
      at = AText.lastIndexOf(AWhat, at, cs);
    }
    if (at < 0 || !AOptions.WholeWord || IsWholeWord(AText, at, AWhat.size()))
      return at;
    // Moves by one character, not by the match's length, so that overlapping matches are tried
    // too.
    at += AOptions.Down ? 1 : -1;
  }
}

TQVFindDialog::TQVFindDialog(TKind AKind, QWidget *AParent)
    : QDialog(AParent), fKind(AKind), fFindEdit(new QLineEdit(this)),
      fReplaceEdit(new QLineEdit(this)),
      fMatchCase(new QCheckBox(QStringLiteral("区分大小写(&C)"))),
      fWholeWord(new QCheckBox(QStringLiteral("全字匹配(&W)"))),
      fDown(new QRadioButton(QStringLiteral("向下(&D)"))) {
  setWindowTitle(AKind == TKind::Find ? QStringLiteral("查找") : QStringLiteral("替换"));
  auto *fields = new QFormLayout;
  fields->addRow(QStringLiteral("查找内容(&N):"), fFindEdit);
  auto *up = new QRadioButton(QStringLiteral("向上(&U)"));
  fDown->setChecked(true);
  auto *direction = new QHBoxLayout;
  direction->addWidget(up);
  direction->addWidget(fDown);
  auto *findNext = new QPushButton(QStringLiteral("查找下一个(&F)"));
  auto *replace = new QPushButton(QStringLiteral("替换(&R)"));
  auto *replaceAll = new QPushButton(QStringLiteral("全部替换(&A)"));
  auto *cancel = new QPushButton(QStringLiteral("取消"));
  if (AKind == TKind::Replace) {
    fields->addRow(QStringLiteral("替换为(&P):"), fReplaceEdit);
  } else {
    // The field already belongs to the dialog but joins no layout in the find form; unhidden, it
    // would be drawn over the other controls.
    fReplaceEdit->hide();
    replace->hide();
    replaceAll->hide();
  }
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {findNext, replace, replaceAll, cancel})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *left = new QVBoxLayout;
  left->addLayout(fields);
  left->addWidget(fMatchCase);
  left->addWidget(fWholeWord);
  // The replace form searches downwards only; its direction buttons stay in
  // the layout, hidden, so that the dialog owns them.
  left->addLayout(direction);
  if (AKind == TKind::Replace) {
    up->hide();
    fDown->hide();
  }
  auto *layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(buttons);
  findNext->setDefault(true);
  // The handler is looked up at each click, so it may be assigned after construction; while it is
  // empty the button does nothing.
  connect(findNext, &QPushButton::clicked, this, [this] {
    if (OnFind)
      OnFind();
  });
  connect(replace, &QPushButton::clicked, this, [this] {
    if (OnReplace)
      OnReplace(false);
  });
  connect(replaceAll, &QPushButton::clicked, this, [this] {
    if (OnReplace)
      OnReplace(true);
  });
  // Hiding keeps the dialog object, with its texts and options, for the next showing.
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

QString TQVFindDialog::FindWhat() const {
  return fFindEdit->text();
}
QString TQVFindDialog::ReplaceWith() const {
  return fReplaceEdit->text();
}

// The values are matched by position and must follow the field order of TFindOptions.
TFindOptions TQVFindDialog::Options() const {
  return {fMatchCase->isChecked(), fWholeWord->isChecked(), fDown->isChecked()};
}

void TQVFindDialog::SetMatchCase(bool AValue) {
  fMatchCase->setChecked(AValue);
}
