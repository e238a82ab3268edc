// The text exporter and the HTML-to-text conversion it uses.
//
// HtmlToText reads the HTML with gumbo and walks it in document order (on a
// stack of its own, and the tree is freed block by block, so no depth of
// nesting takes the thread's stack), seeing each start tag and each text
// piece as a tokeniser would.  The HTML is flattened first (htmlflatten.h),
// so that the parser's time stays linear in the body's length.  Only a, the
// line tags (br and the list items li, dt, dd) and the block tags (p, div,
// h1-h6, hr, pre, tr, lists, tables, quotes and the sectioning elements)
// matter; every other tag is dropped.  A state remembers what was written
// last and decides what separates the next text from it:
//
//   state            next text piece is preceded by
//   Start            nothing
//   AfterText        one space when the piece begins with whitespace
//   AfterTextSpace   one space
//   AfterBreak       one line break          (a line tag after text)
//   AfterBlock       two line breaks         (a block tag after text)
//
// Start tag a: Start -> AfterText.  Line tags: AfterText(Space) ->
// AfterBreak.  Block tags: AfterText(Space) or AfterBreak -> AfterBlock.
// A piece of only whitespace is kept (as one space) only after text.
// Outside pre, runs of whitespace become one space and a piece is trimmed;
// it leaves AfterTextSpace when it ended in whitespace, else AfterText.
// The output escapes < > & " as entities and ends lines with CR LF.
#pragma once

#include "exchange/quivet_export_base.h"

QString HtmlToText(const QString &AHtml);

class TQVExportFile_Text : public TQVBaseExportFile {
public:
  using TQVBaseExportFile::TQVBaseExportFile;
  // The stem is trimmed first; an empty one becomes "未命名笔记".  The body
  // is converted before the file takes its name.
  bool ExportNoteTo(PRT_Note ANote, TExportFolder &AFolder, const QString &AStem,
                    const QString &AExt) override;

protected:
  QString GetDefFileExt() override { return QStringLiteral("txt"); }
};
