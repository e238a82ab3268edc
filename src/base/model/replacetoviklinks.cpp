/*
 * Walks the HTML once, appending each character to the result, but cuts a tovik address inside a
 * tag out whole, passes it through the callback and resumes behind it. The link test precedes the
 * state update, so inTag and quote describe only the text before position i.
 */
#include "base/model/replacetoviklinks.h"

namespace {

const QString kTovikScheme = QStringLiteral("tovik://");

bool IsQuote(QChar c) {
  return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Near the end of the text mid yields a shorter view, which compares unequal, so no bounds check
// is needed.
bool StartsTovikLink(const QString &AHtml, qsizetype AAt) {
  return QStringView(AHtml)
             .mid(AAt, kTovikScheme.size())
             .compare(kTovikScheme, Qt::CaseInsensitive) == 0;
}

// Index just past the address that starts at AStart: the closing AQuote,
// or, unquoted (AQuote null), the first blank or '>'; the end of the text
// when none follows.
qsizetype TovikLinkEnd(const QString &AHtml, qsizetype AStart, QChar AQuote) {
  for (qsizetype i = AStart; i < AHtml.size(); ++i) {
    const QChar c = AHtml.at(i);
    if (AQuote.isNull() ? (c.isSpace() || c == QLatin1Char('>')) : c == AQuote)
      return i;
  }
  return AHtml.size();
}

} // namespace

void ReplaceTovikLinks(PAttachNodeList AttachNodeList, const QString &AHtml, QString &AResult,
                       const TTovikLinkCallback &ACallback) {
  AResult.reserve(AResult.size() + AHtml.size());
  bool inTag = false;
  QChar quote;
  qsizetype i = 0;
  while (i < AHtml.size()) {
    const QChar c = AHtml.at(i);
    if (inTag && StartsTovikLink(AHtml, i)) {
      const qsizetype end = TovikLinkEnd(AHtml, i, quote);
      QString url = AHtml.mid(i, end - i);
      if (ACallback)
        ACallback(AttachNodeList, url);
      AResult += url;
      // Resumes on the terminator itself, which must still close the quote or tag: for an address
      // at 9 to 17, i becomes 18, the closing quote.
      i = end;
      continue;
    }
    if (!inTag)
      inTag = c == QLatin1Char('<');
    else if (!quote.isNull())
      quote = c == quote ? QChar() : quote;
    else if (IsQuote(c))
      quote = c;
    else if (c == QLatin1Char('>'))
      inTag = false;
    AResult += c;
    ++i;
  }
}
