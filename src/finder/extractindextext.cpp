// HTML to index text; the rules are in extractindextext.h.
#include "finder/extractindextext.h"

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

bool startsAt(const QString &text, qsizetype pos, const QString &what) {
  return QStringView(text).mid(pos).startsWith(what, Qt::CaseInsensitive);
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
  explicit Extractor(const QString &html) : mHtml(html) { mOut.reserve(html.size()); }

  QString run() {
    while (mPos < mHtml.size()) {
      const QChar c = mHtml.at(mPos);
      if (c.isNull())
        break; // the text ends at its first NUL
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
    const qsizetype end = delimiter.isNull() ? -1 : mHtml.indexOf(delimiter, mPos);
    if (end >= 0) {
      mPos = end + 1;
    } else {
      mLinkHandled = false;
      mPos += kLinkScheme.size() + 1;
    }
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

  const QString &mHtml;
  QString mOut;
  qsizetype mPos = 0;
  bool mInTag = false;
  bool mInPre = false;
  bool mLinkHandled = false;
};

} // namespace

QString ExtractIndexText(const QString &html) {
  return Extractor(html).run();
}
