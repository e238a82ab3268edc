// The markup of an ENEX note's body, drafted before the note is stored.
//
// A body (its <content> text) is an XML document; the note's HTML is that
// document written back as Qt's XML reader reads it and Qt's XML writer
// writes it: entities decoded and escaped again as the writer escapes them,
// an empty element that HTML does not know as empty written with its end
// tag, comments and text outside the root element dropped, "en-media"
// spelled in lower case.  A picture's attachment is known only once the
// note's resources are stored, so the spans of its tags are kept and filled
// in last.
//
// Two ways lead to the same bytes:
//   1. DraftEnexBody reads the common body itself: an optional XML
//      declaration, an optional DOCTYPE without an internal subset, then
//      elements, attributes, text and the five predefined entities.  At the
//      first thing outside that (a comment, CDATA, a character or other
//      entity reference, a carriage return or tab where the reader would
//      normalise it, a name with a colon, a character XML does not allow,
//      anything malformed) it gives up and takes way 2 for the whole body,
//      so it never has to judge what the reader would refuse.
//   2. DraftEnexBodyByReader runs the reader and the writer; it keeps a
//      body that declares entities or is not well-formed as escaped text.
//      A body that ends before its root element does keeps what it holds
//      up to the last whole token, its open elements closed, and is marked
//      Cut.
// Way 1 costs about a fifth of way 2, which matters on files of many small
// notes; the test of this unit holds the two to the same bytes.
#pragma once

#include <QString>
#include <QXmlStreamAttributes>

#include <vector>

class QXmlStreamWriter;

struct TEnexPicture {
  struct TSpan {
    qsizetype Start = 0;
    qsizetype End = 0;
  };
  TSpan Tag;    // "<en-media" and its attributes, without the closing bracket
  TSpan EndTag; // "</en-media>", written even for an empty one
  QString Hash; // lower case
  QString Ext;  // of a known picture type, with its dot; empty for others
  QXmlStreamAttributes Attributes;
};

struct TEnexBodyDraft {
  bool Parsed = false;
  bool Cut = false; // the body ended early; what it held is kept, its elements closed
  QString Html;
  std::vector<TEnexPicture> Pictures; // in the body's order
};

// The body's markup with the pictures' places kept; false when it is not
// well-formed or declares entities (its text is then kept, escaped).
bool DraftEnexBody(const QString &AContent, TEnexBodyDraft &ADraft);

// The same through Qt's XML reader and writer, for any body.
bool DraftEnexBodyByReader(const QString &AContent, TEnexBodyDraft &ADraft);

// The extension of a picture type, with its dot; empty for other types.
QString EnexImageExt(const QString &AType);

// Writes attributes as the body's writer writes them.
void WriteEnexAttributes(QXmlStreamWriter &AWriter, const QXmlStreamAttributes &AAttributes);
