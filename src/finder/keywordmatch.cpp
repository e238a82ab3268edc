// QV_CONTAINS; design and the reasons its answers are LIKE's in keywordmatch.h.
#include "finder/keywordmatch.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kKeywordArgument = 1;

constexpr std::array<uint8_t, 256> kFolded = [] {
  std::array<uint8_t, 256> folded{};
  for (int c = 0; c < 256; ++c)
    folded[size_t(c)] = uint8_t(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  return folded;
}();

// Keywords holding a character LIKE confuses with undecodable bytes (4.).
bool likeDecides(const std::string &keyword) {
  for (const char *replaced : {"\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF"})
    if (keyword.find(replaced) != std::string::npos)
      return true;
  return false;
}

// The keyword as a LIKE pattern that matches it as the text it is.
std::string likePattern(const std::string &keyword) {
  std::string pattern = "%";
  for (const char c : keyword) {
    if (c == '\\' || c == '%' || c == '_')
      pattern += '\\';
    pattern += c;
  }
  return pattern + '%';
}

class TKeywordSearch {
public:
  // AKeyword: UTF-8, read up to its first NUL or ALength bytes.
  TKeywordSearch(const unsigned char *AKeyword, size_t ALength) {
    const auto *bytes = reinterpret_cast<const char *>(AKeyword);
    const std::string keyword(bytes, strnlen(bytes, ALength));
    if (likeDecides(keyword)) {
      fPattern = likePattern(keyword);
      return;
    }
    for (const char c : keyword)
      fKeyword += char(kFolded[uint8_t(c)]);
    fSkip.fill(fKeyword.size());
    for (size_t at = 0; at + 1 < fKeyword.size(); ++at) {
      const uint8_t c = uint8_t(fKeyword[at]);
      fSkip[c] = fKeyword.size() - 1 - at;
      if (c >= 'a' && c <= 'z')
        fSkip[c ^ 0x20] = fSkip[c];
    }
  }

  // AText: ALength bytes and a NUL after them, as SQLite hands a text out.
  bool FoundIn(const unsigned char *AText, size_t ALength) const {
    if (!fPattern.empty())
      return sqlite3_strlike(fPattern.c_str(), reinterpret_cast<const char *>(AText), '\\') == 0;
    const size_t length = fKeyword.size();
    if (length == 0)
      return true;
    const size_t last = length - 1;
    const uint8_t lastByte = uint8_t(fKeyword[last]);
    for (size_t at = 0; at + length <= ALength; at += fSkip[AText[at + last]]) {
      if (kFolded[AText[at + last]] == lastByte && MatchesAt(AText + at, last))
        return std::memchr(AText, 0, at + length) == nullptr;
    }
    return false;
  }

private:
  bool MatchesAt(const unsigned char *AText, size_t ACount) const {
    for (size_t i = 0; i < ACount; ++i)
      if (kFolded[AText[i]] != uint8_t(fKeyword[i]))
        return false;
    return true;
  }

  std::string fKeyword; // folded; unused when fPattern decides
  std::string fPattern; // the LIKE pattern when LIKE decides; else empty
  std::array<size_t, 256> fSkip{};
};

void deleteSearch(void *ASearch) {
  delete static_cast<TKeywordSearch *>(ASearch);
}

void containsFunction(sqlite3_context *AContext, int, sqlite3_value **AArguments) {
  sqlite3_value *text = AArguments[0];
  sqlite3_value *keyword = AArguments[kKeywordArgument];
  if (sqlite3_value_type(text) == SQLITE_NULL || sqlite3_value_type(keyword) == SQLITE_NULL) {
    sqlite3_result_null(AContext);
    return;
  }
  const unsigned char *textBytes = sqlite3_value_text(text);
  if (!textBytes) {
    sqlite3_result_error_nomem(AContext);
    return;
  }
  const size_t textLength = size_t(sqlite3_value_bytes(text));
  try {
    auto *search =
        static_cast<const TKeywordSearch *>(sqlite3_get_auxdata(AContext, kKeywordArgument));
    std::unique_ptr<TKeywordSearch> made;
    if (!search) {
      const unsigned char *keywordBytes = sqlite3_value_text(keyword);
      if (!keywordBytes) {
        sqlite3_result_error_nomem(AContext);
        return;
      }
      made = std::make_unique<TKeywordSearch>(keywordBytes, size_t(sqlite3_value_bytes(keyword)));
      search = made.get();
    }
    sqlite3_result_int(AContext, search->FoundIn(textBytes, textLength) ? 1 : 0);
    // Last: SQLite may free the search before set_auxdata returns.
    if (made)
      sqlite3_set_auxdata(AContext, kKeywordArgument, made.release(), deleteSearch);
  } catch (...) {
    sqlite3_result_error_nomem(AContext);
  }
}

} // namespace

bool RegisterKeywordMatch(sqlite3 *ADatabase, int *ACode) {
  const int code = sqlite3_create_function_v2(ADatabase, "QV_CONTAINS", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              nullptr, containsFunction, nullptr, nullptr, nullptr);
  if (ACode)
    *ACode = code;
  return code == SQLITE_OK;
}
