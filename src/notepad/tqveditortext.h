// The notepad's text in its editor, kept character for character as the file
// had it.
//
// The editor's document ends each of its blocks with U+2029 and turns every
// U+2029, U+FDD0 and U+FDD1 of the text it is given into a block break, so a
// file holding one of them would come back with a line break in its place
// from an unchanged save.  Such a character is held in the document as a
// stand-in whose character format carries the character it stands for (an
// object type, which the cursor drops from the format it gives typed and
// pasted text: what the user types beside a stand-in never takes the mark).
// A paragraph separator stands in as a line separator, which the editor
// shows as a line break, as the file means it; the two noncharacters as
// U+FFFD.
//
// Laying out a paragraph leaves the text engine without its analysis of the
// paragraph, which it makes again, over the whole paragraph, for every caret
// position it measures: each blink of the caret in a file of one line of
// some megabytes took a core for itself.  The editor's layout keeps that
// analysis for long paragraphs (some tens of bytes a character), and for
// those only.  An unwrapped line is drawn whole for every repaint, however
// little of it shows, so the caret stops blinking (the blink being the one
// repaint of an idle editor) while the editor shows a very long line
// unwrapped.
#pragma once

#include <QString>

class QPlainTextEdit;
class QTextDocument;

class TQVEditorText {
public:
  // Gives the editor a document with the layout above; before any text.
  static void Install(QPlainTextEdit *AEditor);
  // Replaces the editor's text (line breaks as '\n'), with no undo step.
  static void SetText(QPlainTextEdit *AEditor, const QString &AText);
  // Lets the caret blink, or holds it steady while the editor shows a very
  // long line unwrapped; after the text or the wrapping changed.
  static void UpdateCaretBlink(QPlainTextEdit *AEditor);
  // The document's text with line breaks as '\n' and each stand-in turned
  // back into its character.
  static QString Text(const QTextDocument *ADocument);
};
