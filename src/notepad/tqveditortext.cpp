// The notepad's editor text and layout (see tqveditortext.h).
#include "notepad/tqveditortext.h"

#include <QGuiApplication>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr int kStandInObject = QTextFormat::UserObject + 1;
constexpr int kStandInFor = QTextFormat::UserProperty + 1; // the character stood for
// Shorter paragraphs are analysed again in well under a millisecond.
constexpr int kKeptLayoutLength = 1 << 14;
// An unwrapped line is drawn whole, glyph by glyph, for every repaint of any
// part of it: a line this long costs some milliseconds a blink.
constexpr int kSteadyCaretLength = 1 << 16;

class TKeepingLayout : public QPlainTextDocumentLayout {
public:
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
  void documentChanged(int AFrom, int ARemoved, int AAdded) override {
    const QTextBlock last = document()->findBlock(AFrom + AAdded);
    for (QTextBlock block = document()->findBlock(AFrom); block.isValid(); block = block.next()) {
      if (block.length() > kKeptLayoutLength)
        block.layout()->setCacheEnabled(true);
      if (block == last)
        break;
    }
    QPlainTextDocumentLayout::documentChanged(AFrom, ARemoved, AAdded);
  }
};

// The document's own block break, and the frame marks it treats alike.
bool BecomesBlockBreak(QChar AChar) {
  return AChar == QChar::ParagraphSeparator || AChar.unicode() == 0xFDD0 ||
         AChar.unicode() == 0xFDD1;
}

// Whether the text, wrapped, surely fills more than the editor's height: a
// rough count of its lines against twice the lines the editor shows.  A
// wrong guess only costs a second layout.
bool SurelyOverflows(const QPlainTextEdit *AEditor, const QString &AText) {
  const QFontMetrics metrics(AEditor->font());
  const qint64 width = std::max(1, AEditor->viewport()->width());
  const qint64 lines =
      qint64(AText.size()) * std::max(1, metrics.averageCharWidth()) / width + AText.count(u'\n');
  return lines > 2 * (AEditor->viewport()->height() / std::max(1, metrics.lineSpacing()) + 1);
}

// Sets the text with the vertical bar already standing when the wrapped text
// will need it.  Otherwise the editor lays the text out at its whole width,
// the bar then appears, and it lays everything out again at the narrower
// width: twice the wait for a long line.
void SetPlainText(QPlainTextEdit *AEditor, const QString &AText) {
  const bool barAhead = AEditor->lineWrapMode() == QPlainTextEdit::WidgetWidth &&
                        AEditor->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                        !AEditor->verticalScrollBar()->isVisible() &&
                        SurelyOverflows(AEditor, AText);
  if (!barAhead) {
    AEditor->setPlainText(AText);
    return;
  }
  AEditor->clear(); // the bar's width must not lay the old text out again
  AEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  AEditor->setPlainText(AText);
  AEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QChar StandInOf(QChar AChar) {
  return AChar == QChar::ParagraphSeparator ? QChar(QChar::LineSeparator)
                                            : QChar(QChar::ReplacementCharacter);
}

} // namespace

void TQVEditorText::Install(QPlainTextEdit *AEditor) {
  auto *document = new QTextDocument(AEditor);
  document->setDocumentLayout(new TKeepingLayout(document));
  AEditor->setDocument(document);
}

void TQVEditorText::UpdateCaretBlink(QPlainTextEdit *AEditor) {
  static const int platformFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
  bool longLine = false;
  if (AEditor->lineWrapMode() == QPlainTextEdit::NoWrap)
    for (QTextBlock block = AEditor->document()->begin(); block.isValid() && !longLine;
         block = block.next())
      longLine = block.length() > kSteadyCaretLength;
  QGuiApplication::styleHints()->setCursorFlashTime(longLine ? 0 : platformFlashTime);
}

void TQVEditorText::SetText(QPlainTextEdit *AEditor, const QString &AText) {
  struct TStandIn {
    qsizetype Position;
    QChar Char;
  };
  std::vector<TStandIn> standIns;
  QString shown = AText;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (BecomesBlockBreak(shown[i])) {
      standIns.push_back({i, shown[i]});
      shown[i] = StandInOf(shown[i]);
    }
  SetPlainText(AEditor, shown);
  if (standIns.empty())
    return;
  QTextDocument *document = AEditor->document();
  // Marking the stand-ins is part of loading the text, not an edit to undo.
  document->setUndoRedoEnabled(false);
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  for (const TStandIn &standIn : standIns) {
    QTextCharFormat mark;
    mark.setObjectType(kStandInObject);
    mark.setProperty(kStandInFor, int(standIn.Char.unicode()));
    cursor.setPosition(int(standIn.Position));
    cursor.setPosition(int(standIn.Position) + 1, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(mark);
  }
  cursor.endEditBlock();
  document->setUndoRedoEnabled(true);
}

QString TQVEditorText::Text(const QTextDocument *ADocument) {
  // The raw text keeps no-break spaces and line separators; every U+2029
  // left in it ends a block.
  QString text = ADocument->toRawText().replace(QChar::ParagraphSeparator, u'\n');
  for (QTextBlock block = ADocument->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      if (format.objectType() != kStandInObject)
        continue;
      const QChar original(char16_t(format.intProperty(kStandInFor)));
      for (int i = 0; i < fragment.length(); ++i)
        text[fragment.position() + i] = original;
    }
  return text;
}
