// A pull reader of ENEX files over libxml2's push parser.
//
// The importer reads a file as a stream of tokens (element starts and ends,
// pieces of text) and never holds more than one note.  libxml2's SAX push
// parser is fed the file in blocks; its callbacks queue the tokens of one
// block, and Next() hands them out one by one, parsing the next block when
// the queue runs dry.  Text arrives in pieces (a picture's Base64 is read
// without ever being whole in memory); consecutive pieces of one block are
// joined.  A reference to an entity the file declares nowhere stays in the
// text as written ("&nbsp;"), so nothing of it is lost.
//
// What the reader refuses, whatever the file says:
//   - any entity declaration (so nothing is ever expanded or fetched: no
//     external subset is loaded and the network is off);
//   - a piece of text, or any stretch of the file without a token, longer
//     than the limit given (the account's attachment limit in Base64 plus
//     room for markup), so a hostile file cannot make it gather gigabytes;
//     a text its reader takes piece by piece (TStreamedText) is gathered
//     by no one and may be longer;
//   - a file that is not well-formed, or ends before its root element does.
// Each refusal is one error text with the line where it happened; the
// tokens before it were handed out as they came.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QIODevice;

class TEnexStream {
public:
  enum class TToken { Invalid, StartElement, EndElement, Characters, EndDocument };

  TEnexStream(QIODevice &ADevice, qint64 ATokenLimit);
  ~TEnexStream();
  TEnexStream(const TEnexStream &) = delete;
  TEnexStream &operator=(const TEnexStream &) = delete;

  // The next token; Invalid with Error() set on any failure, EndDocument
  // once the root element has closed and the file is read.
  TToken Next();

  // Of the current token: the element's qualified name, one of its
  // attributes (empty when absent), the text piece (UTF-8).
  QByteArrayView Name() const { return fCurrent.Name; }
  QByteArrayView Attribute(QByteArrayView AName) const;
  QByteArrayView Text() const { return fCurrent.Text; }

  // Skips to the end of the element just started.
  bool SkipElement();
  // The text of the element just started (children included), at most the
  // token limit; false on a failure.
  bool ReadText(QString &AText);

  // While one lives, the text of the element just started is taken piece
  // by piece as it comes and never gathered, so its length is not held to
  // the token limit (the other limits stay).
  class TStreamedText {
  public:
    explicit TStreamedText(TEnexStream &AStream) : fStream(AStream) {
      fStream.fTextStreamed = true;
    }
    ~TStreamedText() { fStream.fTextStreamed = false; }
    TStreamedText(const TStreamedText &) = delete;
    TStreamedText &operator=(const TStreamedText &) = delete;

  private:
    TEnexStream &fStream;
  };

  const QString &Error() const { return fError; }
  qint64 TokenLimit() const { return fTokenLimit; }
  TToken Fail(const QString &AError);

private:
  struct TEvent {
    TToken Kind = TToken::Invalid;
    QByteArray Name;
    std::vector<std::pair<QByteArray, QByteArray>> Attributes;
    QByteArray Text;
  };
  struct TParser;

  bool ParseBlock();
  TToken Accept(TEvent &&AEvent);

  // Called by the parser's callbacks.
  void OnStart(TEvent &&AEvent);
  void OnEnd(QByteArray &&AName);
  void OnText(const char *AText, int ALength);
  void OnRefused(const QString &AError);

  QIODevice &fDevice;
  qint64 fTokenLimit;
  std::unique_ptr<TParser> fParser;
  // The tokens of the block parsed last; those before fNextEvent are handed
  // out.  Kept as one array whose room is used again block after block.
  std::vector<TEvent> fEvents;
  std::size_t fNextEvent = 0;
  TEvent fCurrent;
  qint64 fSinceToken = 0;
  qint64 fTextRun = 0;
  int fDepth = 0;
  bool fRootClosed = false;
  bool fFed = false;
  bool fTextStreamed = false;
  QString fError;
};
