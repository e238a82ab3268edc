// Reading a .jui dialog description: its bytes to text, the text to a tree
// of values, and the order in which an object's members are visited.
//
// Decoding: a UTF-8 byte-order mark is skipped; without one the bytes are
// UTF-8 when they are valid UTF-8 holding at least one byte of 128 or more,
// otherwise they are the locale's 8-bit text (here Latin-1, so pure ASCII
// reads as ASCII and nothing is ever rejected at this step).
//
// The lenient parse accepts, beyond standard JSON: comments (// to the end of
// the line and /* */), a comma before a closing bracket, strings in single
// quotes, member names without quotes (letters, digits, '_', '-', '.', '$'),
// and the words True/False/Null in any case.  Everything else is an error
// with its line and column; a parse never throws and never reads past the
// text.  Nesting deeper than MaxDepth is an error, so a hostile file cannot
// exhaust the stack.
//
// Members: an object keeps its members in file order with a later duplicate
// replacing the earlier value in place; JuiMemberOrder gives the visiting
// order, descending by the member-name hash (h := h*129 + c + 0x9E370001 over
// the UTF-16 units, modulo 2^32), ties ascending by name.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct TJuiValue;
using TJuiMember = std::pair<QString, std::shared_ptr<TJuiValue>>;

struct TJuiValue {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  bool boolean = false;
  QString text; // a number's or string's text as written
  std::vector<std::shared_ptr<TJuiValue>> items;
  std::vector<TJuiMember> members;

  bool IsObject() const { return kind == Object; }
  // The value of the member spelled exactly so; nullptr when absent.
  const TJuiValue *Member(const QString &AName) const;
  // The value as the loader reads a key's value: numbers and strings as
  // written, booleans as "true"/"false", arrays as "[a,b,...]"; empty for
  // null and objects.
  QString AsText() const;
};

constexpr int MaxJuiDepth = 64;

QString DecodeJuiBytes(const QByteArray &ABytes);

// Nullptr on a syntax error, with AError saying where and why.
std::shared_ptr<TJuiValue> ParseJuiText(const QString &AText, QString *AError = nullptr);

uint32_t JuiMemberHash(const QString &AName);
// The members of AObject in visiting order.
std::vector<const TJuiMember *> JuiMemberOrder(const TJuiValue &AObject);
