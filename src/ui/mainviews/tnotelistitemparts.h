// The drawn parts of a note list row that the UI kit has no control for:
// a title that marks the search words in it, and the star mark.
//
// Both are plain painted widgets without input: the list takes every mouse
// event and its controller decides what a click on the star does.
#pragma once

#include "ui/controls/tvgobjects.h"

#include <QStringList>

// A one-line text whose occurrences of the keywords (case-insensitive) are
// drawn on a highlight.
class THighlightText : public TvgText {
public:
  explicit THighlightText(QWidget *AParent = nullptr) : TvgText(AParent) {}
  QStringList Keywords() const { return fKeywords; }
  // Blank-separated words of AText; empty words are dropped.
  void SetKeywords(const QString &AText);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QString fKeywordText; // the text fKeywords were split from
  QStringList fKeywords;
};

// A five-pointed star: filled when checked, an outline otherwise.
class TStarMark : public TvgVisualObject {
public:
  explicit TStarMark(QWidget *AParent = nullptr) : TvgVisualObject(AParent) {}
  bool IsChecked() const { return fChecked; }
  void SetIsChecked(bool AValue);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  bool fChecked = false;
};
