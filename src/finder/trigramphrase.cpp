// The keyword's phrase query; design in trigramphrase.h.
#include "finder/trigramphrase.h"

#include <QList>

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char32_t kCodeSpace = 0x110000;

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

void appendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The character at ABytes (well-formed UTF-8, as the tokenizer writes) and
// its length in *ALength.
char32_t decodeUtf8(const unsigned char *ABytes, int *ALength) {
  const unsigned char lead = ABytes[0];
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    c = (c << 6) | (ABytes[i] & 0x3F);
  *ALength = length;
  return c;
}

bool likeEqual(char32_t a, char32_t b) {
  auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
  return fold(a) == fold(b);
}

// The folding the trigram tokenizer applies to every character, gathered
// from its tokens of one text of all characters in order.
struct TFoldScan {
  const std::string *Text = nullptr;
  std::vector<char32_t> Folded = std::vector<char32_t>(kCodeSpace, 0);
  int NextStart = 0; // where the next token must start
  size_t Tokens = 0;
  bool InStep = true; // each token started one character after the last
};

int onFoldToken(void *AScan, int, const char *AToken, int ATokenLength, int AStart, int) {
  auto &scan = *static_cast<TFoldScan *>(AScan);
  const auto *text = reinterpret_cast<const unsigned char *>(scan.Text->data());
  if (AStart != scan.NextStart || ATokenLength < 1) {
    scan.InStep = false;
    return SQLITE_DONE;
  }
  int sourceLength = 0;
  const char32_t source = decodeUtf8(text + AStart, &sourceLength);
  int foldedLength = 0;
  scan.Folded[source] = decodeUtf8(reinterpret_cast<const unsigned char *>(AToken), &foldedLength);
  scan.NextStart += sourceLength;
  ++scan.Tokens;
  return SQLITE_OK;
}

int countToken(void *ACount, int, const char *, int, int, int) {
  ++*static_cast<int *>(ACount);
  return SQLITE_OK;
}

fts5_api *fts5Api(sqlite3 *ADatabase) {
  fts5_api *api = nullptr;
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(ADatabase, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
    return nullptr;
  sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  return api;
}

class TTrigramTokenizer {
public:
  explicit TTrigramTokenizer(sqlite3 *ADatabase) {
    fts5_api *api = fts5Api(ADatabase);
    void *context = nullptr;
    if (api && api->xFindTokenizer(api, "trigram", &context, &fModule) == SQLITE_OK &&
        fModule.xCreate(context, nullptr, 0, &fTokenizer) != SQLITE_OK)
      fTokenizer = nullptr;
  }
  ~TTrigramTokenizer() {
    if (fTokenizer)
      fModule.xDelete(fTokenizer);
  }
  TTrigramTokenizer(const TTrigramTokenizer &) = delete;
  TTrigramTokenizer &operator=(const TTrigramTokenizer &) = delete;

  bool Usable() const { return fTokenizer != nullptr; }

  int Tokenize(const std::string &AText, void *AContext,
               int (*AToken)(void *, int, const char *, int, int, int)) {
    return fModule.xTokenize(fTokenizer, AContext, FTS5_TOKENIZE_DOCUMENT, AText.data(),
                             int(AText.size()), AToken);
  }

private:
  fts5_tokenizer fModule{};
  Fts5Tokenizer *fTokenizer = nullptr;
};

// For each character, whether the tokenizer folds together with it exactly
// the characters LIKE takes for it; all false when the tokenizer cannot be
// asked or does not keep one token per character up to a NUL.
std::vector<bool> exactCharacters(sqlite3 *ADatabase) {
  std::vector<bool> exact(kCodeSpace, false);
  TTrigramTokenizer tokenizer(ADatabase);
  if (!tokenizer.Usable())
    return exact;
  int afterNul = 0;
  if (tokenizer.Tokenize(std::string("abc\0abc", 7), &afterNul, countToken) != SQLITE_OK ||
      afterNul != 1)
    return exact;
  std::string every;
  size_t characters = 0;
  for (char32_t c = 1; c < kCodeSpace; ++c)
    if (!isSurrogate(c)) {
      appendUtf8(every, c);
      ++characters;
    }
  TFoldScan scan;
  scan.Text = &every;
  if (tokenizer.Tokenize(every, &scan, onFoldToken) != SQLITE_OK || !scan.InStep ||
      scan.Tokens + 2 != characters)
    return exact;
  // The two last characters start no trigram: they are taken as unfolded,
  // and are far from any letter that has a case.
  for (char32_t c = kCodeSpace - 2; c < kCodeSpace; ++c)
    scan.Folded[c] = c;
  // A folded form is shared beyond LIKE's groups when a character folds to
  // it that LIKE does not take for it, or an ASCII letter's cases part.
  // Folded forms outside the code space are all taken as shared.
  std::vector<bool> wider(kCodeSpace + 1, false);
  auto widerAt = [&wider](char32_t folded) {
    return wider[folded < kCodeSpace ? folded : kCodeSpace];
  };
  for (char32_t c = 1; c < kCodeSpace; ++c) {
    const char32_t folded = scan.Folded[c];
    if (!isSurrogate(c) && !likeEqual(c, folded))
      widerAt(folded) = true;
  }
  for (char32_t c = 'a'; c <= 'z'; ++c)
    if (scan.Folded[c] != scan.Folded[c - 0x20])
      widerAt(scan.Folded[c]) = widerAt(scan.Folded[c - 0x20]) = true;
  wider[kCodeSpace] = true;
  for (char32_t c = 1; c < kCodeSpace; ++c)
    exact[c] = !isSurrogate(c) && (c < 0xFFFD || c > 0xFFFF) && !widerAt(scan.Folded[c]);
  return exact;
}

const std::vector<bool> &exactCharactersOnce(sqlite3 *ADatabase) {
  static std::once_flag once;
  static std::vector<bool> exact;
  std::call_once(once, [ADatabase] { exact = exactCharacters(ADatabase); });
  return exact;
}

} // namespace

QString ExactPhraseQuery(sqlite3 *ADatabase, const QString &Keyword) {
  const QList<uint> points = Keyword.toUcs4();
  if (points.size() < 3)
    return {};
  const std::vector<bool> &exact = exactCharactersOnce(ADatabase);
  for (const uint c : points)
    if (c >= kCodeSpace || !exact[c])
      return {};
  QString phrase = Keyword;
  phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + phrase + QLatin1Char('"');
}
