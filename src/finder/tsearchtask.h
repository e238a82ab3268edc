// One search request of the client and the texts of its answer.
//
// Request text (UTF-8):  <session>;<ids>;<keyword>
//   session  a decimal number (0 when it is not one, as before)
//   ids      note ids to search among, decimal, separated by ","; one
//            leading and one trailing "," are ignored; empty: all notes
//   keyword  everything after the second ";" (it may contain ";")
// A text without ";" is no request.  With only one ";" the ids and the
// keyword are empty.  The ids are parsed strictly: anything but positive
// decimal numbers separated by single commas makes the id list invalid, and
// such a request is answered as finding nothing (the ids never reach SQL
// text; they are bound as values).
//
// Answer text:  <session>;<id>,<id>,...,   or   <session>;0
// An answer is at most kFinderTextMax bytes.  When the matches do not fit,
// they are split over several answers with the same session, each a
// complete answer in the same format, so no id is lost and no buffer
// overflows; the client adds the notes of every answer to its search.
// The texts can be made as the ids are found (TSearchAnswerWriter), each
// handed on as soon as it is full, so the client reads the first while the
// search still runs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TSearchTask {
  int SearchSession = 0;
  std::vector<int> NotesID; // empty: all notes
  bool NotesIDValid = true;
  QString SearchText;
};

std::optional<TSearchTask> ParseSearchRequest(const QByteArray &text);

// Writes the answer texts of one session from its ids, in the order added.
class TSearchAnswerWriter {
public:
  using TText = std::function<void(const QByteArray &Text)>;
  TSearchAnswerWriter(int Session, int MaxBytes, TText Full);
  // Hands on the text being filled first when the id does not fit it.
  void Add(int Id);
  void Add(const std::vector<int> &Ids);
  // Hands on the last text: "<session>;0" when no id was added.
  void Finish();

private:
  const TText mFull;
  const size_t mMaxBytes;
  std::string mCurrent;   // the text being filled
  const size_t mHeadSize; // "<session>;"
  bool mAny = false;
};

// The answers for the matching ids, in order; one "<session>;0" when none.
QList<QByteArray> SearchResultTexts(int session, const std::vector<int> &ids, int maxBytes);
