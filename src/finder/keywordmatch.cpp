// QV_CONTAINS; design and the reasons its answers are LIKE's in keywordmatch.h.
#include "finder/keywordmatch.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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

// Sixteen bytes of a text, held and compared as one vector.
using TBlock = uint8_t __attribute__((vector_size(16)));
constexpr size_t kBlockBytes = sizeof(TBlock);

TBlock loadBlock(const unsigned char *ABytes) {
  TBlock block;
  std::memcpy(&block, ABytes, kBlockBytes);
  return block;
}

TBlock filledBlock(uint8_t AByte) {
  TBlock block{};
  for (size_t i = 0; i < kBlockBytes; ++i)
    block[i] = AByte;
  return block;
}

// What a text byte is ORed with before it is compared with a folded
// keyword byte: 0x20 for a letter, which makes 'A'-'Z' their lower case
// and no other byte a lower-case letter; nothing for any other byte, which
// must then be equal as it is.
uint8_t foldMask(uint8_t AFolded) {
  return AFolded >= 'a' && AFolded <= 'z' ? 0x20 : 0;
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
    if (fKeyword.empty())
      return;
    const uint8_t first = uint8_t(fKeyword.front());
    const uint8_t last = uint8_t(fKeyword.back());
    fFirst = filledBlock(first);
    fFirstMask = filledBlock(foldMask(first));
    fLast = filledBlock(last);
    fLastMask = filledBlock(foldMask(last));
  }

  // AText: ALength bytes and a NUL after them, as SQLite hands a text out.
  bool FoundIn(const unsigned char *AText, size_t ALength) const {
    if (!fPattern.empty())
      return sqlite3_strlike(fPattern.c_str(), reinterpret_cast<const char *>(AText), '\\') == 0;
    const size_t length = fKeyword.size();
    if (length == 0)
      return true;
    if (ALength < length)
      return false;
    const size_t end = ALength - length + 1; // the places a match can start
    size_t at = 0;
    for (; at + kBlockBytes <= end; at += kBlockBytes)
      if (const std::optional<size_t> found = FoundInBlock(AText, at))
        return NoNulBefore(AText, *found + length);
    for (; at < end; ++at)
      if (MatchesAt(AText + at))
        return NoNulBefore(AText, at + length);
    return false;
  }

private:
  // The first match starting in the sixteen places from AAt on.  The
  // keyword's first and last bytes are compared at all sixteen at once;
  // only the places where both agree are compared in full.
  std::optional<size_t> FoundInBlock(const unsigned char *AText, size_t AAt) const {
    const auto firsts = (loadBlock(AText + AAt) | fFirstMask) == fFirst;
    const auto lasts = (loadBlock(AText + AAt + fKeyword.size() - 1) | fLastMask) == fLast;
    const auto both = firsts & lasts;
    uint64_t halves[2];
    static_assert(sizeof(both) == sizeof(halves));
    std::memcpy(halves, &both, sizeof(halves));
    for (size_t half = 0; half < 2; ++half)
      for (uint64_t hits = halves[half]; hits != 0;) {
        const size_t lane = size_t(__builtin_ctzll(hits)) / 8; // a hit is a whole byte
        if (MatchesAt(AText + AAt + half * 8 + lane))
          return AAt + half * 8 + lane;
        hits &= ~(uint64_t(0xFF) << (lane * 8));
      }
    return std::nullopt;
  }

  bool MatchesAt(const unsigned char *AText) const {
    for (size_t i = 0; i < fKeyword.size(); ++i)
      if (kFolded[AText[i]] != uint8_t(fKeyword[i]))
        return false;
    return true;
  }

  // LIKE reads a text up to its first NUL: a match reaching past one is none.
  static bool NoNulBefore(const unsigned char *AText, size_t AEnd) {
    return std::memchr(AText, 0, AEnd) == nullptr;
  }

  std::string fKeyword; // folded; unused when fPattern decides
  std::string fPattern; // the LIKE pattern when LIKE decides; else empty
  TBlock fFirst{}, fFirstMask{}, fLast{}, fLastMask{};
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
