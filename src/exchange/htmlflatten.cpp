// HTML made cheap for the HTML parser; see htmlflatten.h.
#include "exchange/htmlflatten.h"

#include <QHash>

#include <vector>

namespace {

bool IsAsciiLetter(char AChar) {
  return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z');
}

bool IsSpace(char AChar) {
  return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r' || AChar == '\f';
}

bool IsOneOf(const QByteArray &AName, std::initializer_list<const char *> ANames) {
  for (const char *name : ANames)
    if (AName == name)
      return true;
  return false;
}

// Elements that never hold anything.
bool IsVoid(const QByteArray &AName) {
  return IsOneOf(AName, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                         "image", "img", "input", "keygen", "link", "meta", "param", "source",
                         "track", "wbr"});
}

// Elements the parser closes by itself when a sibling begins or their
// parent ends.
bool IsSelfEnding(const QByteArray &AName) {
  return IsOneOf(AName, {"body", "caption",  "colgroup", "dd",    "dt", "head",  "html",
                         "li",   "optgroup", "option",   "p",     "rb", "rp",    "rt",
                         "rtc",  "tbody",    "td",       "tfoot", "th", "thead", "tr"});
}

// Elements whose content the parser reads as text up to their end tag.
bool IsRawText(const QByteArray &AName) {
  return IsOneOf(AName,
                 {"iframe", "noembed", "noframes", "script", "style", "textarea", "title", "xmp"});
}

bool IsForeignRoot(const QByteArray &AName) {
  return AName == "svg" || AName == "math";
}

struct TTag {
  QByteArray Name; // lower case
  bool End = false;
  bool SelfClosing = false;
  qsizetype Next = 0; // just after the tag's '>'
};

class THtmlFlattener {
public:
  explicit THtmlFlattener(const QByteArray &AHtml) : fIn(AHtml) { fOut.reserve(AHtml.size()); }

  QByteArray Run() {
    while (fPos < fIn.size()) {
      const qsizetype lt = fIn.indexOf('<', fPos);
      if (lt < 0) {
        fOut += fIn.mid(fPos);
        break;
      }
      fOut += fIn.mid(fPos, lt - fPos);
      fPos = lt;
      Markup();
    }
    return fOut;
  }

private:
  // At a '<': a comment, a doctype or other declaration, a tag, or a plain
  // character.
  void Markup() {
    if (fIn.mid(fPos, 4) == "<!--") {
      const qsizetype end = fIn.indexOf("-->", fPos + 2);
      CopyTo(end < 0 ? fIn.size() : end + 3);
      return;
    }
    const char next = fPos + 1 < fIn.size() ? fIn.at(fPos + 1) : '\0';
    if (next == '!' || next == '?') {
      const qsizetype end = fIn.indexOf('>', fPos);
      CopyTo(end < 0 ? fIn.size() : end + 1);
      return;
    }
    const bool end = next == '/';
    if (!IsAsciiLetter(end ? (fPos + 2 < fIn.size() ? fIn.at(fPos + 2) : '\0') : next)) {
      CopyTo(fPos + 1);
      return;
    }
    TTag tag;
    tag.End = end;
    if (!ReadTag(fPos + (end ? 2 : 1), tag)) {
      fPos = fIn.size(); // cut off by the end of the text
      return;
    }
    fPos = tag.Next;
    if (tag.End)
      EndTag(tag);
    else
      StartTag(tag);
  }

  void CopyTo(qsizetype AEnd) {
    fOut += fIn.mid(fPos, AEnd - fPos);
    fPos = AEnd;
  }

  // The tag's name and the end of its attributes, as the parser's tokeniser
  // reads them (quoted values may hold '>').  False when the text ends first.
  bool ReadTag(qsizetype AFrom, TTag &ATag) const {
    qsizetype p = AFrom;
    while (p < fIn.size() && !IsSpace(fIn.at(p)) && fIn.at(p) != '/' && fIn.at(p) != '>')
      ++p;
    ATag.Name = fIn.mid(AFrom, p - AFrom).toLower();
    while (p < fIn.size()) {
      const char c = fIn.at(p);
      if (c == '>') {
        ATag.SelfClosing = fIn.at(p - 1) == '/';
        ATag.Next = p + 1;
        return true;
      }
      if (c == '=') {
        p = SkipValue(p + 1);
        continue;
      }
      ++p;
    }
    return false;
  }

  // Past an attribute's value that starts at or after AFrom.
  qsizetype SkipValue(qsizetype AFrom) const {
    qsizetype p = AFrom;
    while (p < fIn.size() && IsSpace(fIn.at(p)))
      ++p;
    if (p < fIn.size() && (fIn.at(p) == '"' || fIn.at(p) == '\'')) {
      const qsizetype close = fIn.indexOf(fIn.at(p), p + 1);
      return close < 0 ? fIn.size() : close + 1;
    }
    while (p < fIn.size() && !IsSpace(fIn.at(p)) && fIn.at(p) != '>')
      ++p;
    return p;
  }

  void StartTag(const TTag &ATag) {
    const bool opens =
        !IsVoid(ATag.Name) && !IsSelfEnding(ATag.Name) && !(ATag.SelfClosing && fForeignDepth > 0);
    if (opens && fOpen.size() >= size_t(MaxTextNesting)) {
      ++fDropped[ATag.Name];
      return;
    }
    fOut += '<' + ATag.Name + (ATag.SelfClosing ? "/>" : ">");
    if (opens) {
      fOpen.push_back(ATag.Name);
      if (IsForeignRoot(ATag.Name))
        ++fForeignDepth;
    }
    if (fForeignDepth > 0)
      return;
    if (ATag.Name == "plaintext")
      CopyTo(fIn.size());
    else if (IsRawText(ATag.Name))
      CopyRawText(ATag.Name);
  }

  void EndTag(const TTag &ATag) {
    auto dropped = fDropped.find(ATag.Name);
    if (dropped != fDropped.end() && *dropped > 0) {
      --*dropped;
      return;
    }
    fOut += "</" + ATag.Name + '>';
    for (size_t i = fOpen.size(); i > 0; --i) {
      if (fOpen[i - 1] != ATag.Name)
        continue;
      while (fOpen.size() >= i) {
        if (IsForeignRoot(fOpen.back()))
          --fForeignDepth;
        fOpen.pop_back();
      }
      return;
    }
  }

  // Copies the content of a raw text element up to its end tag, which the
  // next step reads.
  void CopyRawText(const QByteArray &AName) {
    const QByteArray close = "</" + AName;
    qsizetype p = fPos;
    for (;;) {
      p = fIn.indexOf("</", p);
      if (p < 0 || fIn.mid(p, close.size()).toLower() == close) {
        CopyTo(p < 0 ? fIn.size() : p);
        return;
      }
      p += 2;
    }
  }

  const QByteArray &fIn;
  QByteArray fOut;
  qsizetype fPos = 0;
  std::vector<QByteArray> fOpen;   // the counted open elements, innermost last
  QHash<QByteArray, int> fDropped; // per name, start tags left out and not yet ended
  int fForeignDepth = 0;           // svg and math elements among fOpen
};

} // namespace

QByteArray FlattenHtmlForText(const QByteArray &AHtml) {
  return THtmlFlattener(AHtml).Run();
}
