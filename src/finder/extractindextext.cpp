// HTML to index text; the rules are in extractindextext.h.
#include "finder/extractindextext.h"

#include <algorithm>

namespace {

const QString kPreStart = QStringLiteral("<pre>");
const QString kPreEnd = QStringLiteral("</pre>");
const QString kLinkScheme = QStringLiteral("tovik://");

struct Entity {
  QString text;
  QChar character;
};

const Entity kEntities[] = {
    {QStringLiteral("&quot;"), QLatin1Char('"')}, {QStringLiteral("&apos;"), QLatin1Char('\'')},
    {QStringLiteral("&gt;"), QLatin1Char('>')},   {QStringLiteral("&lt;"), QLatin1Char('<')},
    {QStringLiteral("&amp;"), QLatin1Char('&')},  {QStringLiteral("&nbsp;"), QLatin1Char(' ')},
};

bool startsAt(QStringView text, qsizetype pos, const QString &what) {
  return text.mid(pos).startsWith(what, Qt::CaseInsensitive);
}

// The text up to its first NUL: no step of the reading, however far it
// skips, can then pass the end of the text.
QStringView beforeFirstNul(const QString &html) {
  const qsizetype nul = html.indexOf(QChar());
  return nul < 0 ? QStringView(html) : QStringView(html).first(nul);
}

bool isThinnableBlank(QChar c) {
  return c == QLatin1Char('\t') || c == QLatin1Char(' ');
}

bool endsBlankRun(QChar c) {
  return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
         c == QLatin1Char(' ') || c == QLatin1Char('<');
}

class Extractor {
public:
  explicit Extractor(QStringView html) : mHtml(html) { mOut.reserve(html.size()); }

  QString run() {
    while (mPos < mHtml.size()) {
      const QChar c = mHtml.at(mPos);
      if (c == QLatin1Char('<'))
        openTag();
      else if (c == QLatin1Char('>')) {
        mInTag = false;
        ++mPos;
      } else if (mInTag)
        skipTagCharacter();
      else
        takeContentCharacter(c);
    }
    return mOut;
  }

private:
  void openTag() {
    mInTag = true;
    if (!mInPre && startsAt(mHtml, mPos, kPreStart)) {
      mInPre = true;
      mInTag = false;
      mPos += kPreStart.size();
    } else if (mInPre && startsAt(mHtml, mPos, kPreEnd)) {
      mInPre = false;
      mInTag = false;
      mPos += kPreEnd.size();
    } else {
      ++mPos;
    }
  }

  void skipTagCharacter() {
    if (mLinkHandled || !startsAt(mHtml, mPos, kLinkScheme)) {
      ++mPos;
      return;
    }
    mLinkHandled = true;
    const QChar before = mPos > 0 ? mHtml.at(mPos - 1) : QChar();
    QChar delimiter;
    if (before == QLatin1Char('"') || before == QLatin1Char('\''))
      delimiter = before;
    else if (before == QLatin1Char('='))
      delimiter = QLatin1Char(' ');
    const qsizetype end = delimiter.isNull() ? -1 : nextDelimiter(delimiter);
    if (end >= 0) {
      mPos = end + 1;
    } else {
      mLinkHandled = false;
      mPos = std::min(mPos + kLinkScheme.size() + 1, mHtml.size());
    }
  }

  // The first delimiter at or after mPos.  Every link without its
  // delimiter would otherwise search the rest of the text again: the last
  // answer for each delimiter stands while it lies ahead.
  qsizetype nextDelimiter(QChar delimiter) {
    Found &found = mFound[delimiter == QLatin1Char(' ')   ? 0
                          : delimiter == QLatin1Char('"') ? 1
                                                          : 2];
    if (!found.searched || (found.at >= 0 && found.at < mPos)) {
      found.at = mHtml.indexOf(delimiter, mPos);
      found.searched = true;
    }
    return found.at;
  }

  void takeContentCharacter(QChar c) {
    const bool atLast = mPos + 1 >= mHtml.size();
    if (!mInPre && isThinnableBlank(c) && !atLast && endsBlankRun(mHtml.at(mPos + 1))) {
      ++mPos;
      return;
    }
    if (c == QLatin1Char('&')) {
      takeEntity();
      return;
    }
    mOut.append(c);
    ++mPos;
  }

  void takeEntity() {
    for (const Entity &entity : kEntities) {
      if (startsAt(mHtml, mPos, entity.text)) {
        mOut.append(entity.character);
        mPos += entity.text.size();
        return;
      }
    }
    ++mPos;
  }

  // Where a delimiter was last found (-1: nowhere after where it was
  // searched from, which lies before mPos).
  struct Found {
    bool searched = false;
    qsizetype at = -1;
  };

  const QStringView mHtml;
  QString mOut;
  Found mFound[3]; // space, double and single quote
  qsizetype mPos = 0;
  bool mInTag = false;
  bool mInPre = false;
  bool mLinkHandled = false;
};

} // namespace

QString ExtractIndexText(const QString &html) {
  return Extractor(beforeFirstNul(html)).run();
}
