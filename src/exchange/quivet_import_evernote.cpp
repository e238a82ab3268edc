// The ENEX importer; see quivet_import_evernote.h.
#include "exchange/quivet_import_evernote.h"

#include "exchange/enexbodydraft.h"
#include "exchange/enexstream.h"
#include "exchange/quivet_export_base.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_pathname.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/model/tqvbasethread.h"
#include "base/store/tqvnotecontentfiles.h"
#include "platform/killpoint.h"
#include "platform/knownfolders.h"
#include "platform/tickclock.h"
#include "platform/workerthread.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <malloc.h>
#include <sys/resource.h>

namespace {

const char *const EvernoteLogSource = "quivet.import.evernote";
constexpr qint64 MarkupRoom = 4 * 1024 * 1024;
constexpr std::size_t TransactionNotes = 4000;
constexpr std::chrono::milliseconds TransactionTime{1000};

// Each file holds a descriptor until its commit, and two transactions are
// open at most (see the head comment): together they take at most three
// quarters of the descriptors the process may open now (384 files of a
// transaction under the usual limit of 1024), and never more than a
// transaction of notes with a resource each needs.
std::size_t TransactionFiles() {
  rlimit limit{};
  const rlim_t open = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  const rlim_t share = std::min<rlim_t>(open, 1 << 20) / 8 * 3;
  return std::clamp<std::size_t>(std::size_t(share), 64, 2 * TransactionNotes);
}

bool NameIs(QByteArrayView AName, const char *AWanted) {
  return AName.compare(AWanted, Qt::CaseInsensitive) == 0;
}

// Decodes Base64 text piece by piece into a resource.  The text of a picture is most of an ENEX
// file, so the decoder is a table walk over the UTF-8 pieces as the reader hands them out, with no
// copy of the text; white space may fall anywhere, padding only at the end.
class TBase64Sink {
public:
  using TWrite = std::function<bool(const char *AData, qsizetype ACount)>;
  TBase64Sink(TWrite AOut, qint64 AMax) : fOut(std::move(AOut)), fMax(AMax) {}

  bool Add(QByteArrayView AText) {
    const char *next = AText.data();
    const char *const end = next + AText.size();
    while (next != end) {
      if (fHeld == 0 && !fPadded && !AddGroups(next, end))
        return false;
      if (next == end)
        break;
      const char c = *next++;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        continue;
      if (!(c == '=' ? AddPad() : AddDigit(Table()[uint8_t(c)])))
        return false;
    }
    return true;
  }

  // Ends the text: a last group without its padding gives its bytes as a
  // padded one would.  False when the text ended inside a group (a lone
  // digit, padding cut short); the bytes before it are kept all the same.
  bool Finish() {
    const bool whole = fHeld != 1 && fPadsDue == 0;
    if (fHeld >= 2 && !fPadded && !AddPad())
      return false;
    return Flush() && whole;
  }
  // After a fault in the text: the bytes decoded before it are kept.
  bool KeepDecoded() { return Flush(); }

  qint64 Size() const { return fSize; }
  bool TooLarge() const { return fSize > fMax; }

private:
  static constexpr int8_t NotBase64 = -1;

  static const std::array<int8_t, 256> &Table() {
    static const std::array<int8_t, 256> table = [] {
      std::array<int8_t, 256> t;
      t.fill(NotBase64);
      const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (int8_t i = 0; i < 64; ++i)
        t[uint8_t(digits[i])] = i;
      return t;
    }();
    return table;
  }

  // Whole groups of four digits, the bulk of any Base64 text, a group at a
  // time; stops before the first group holding anything else (white space,
  // padding, a wrong character), which the character walk then takes.
  bool AddGroups(const char *&ANext, const char *AEnd) {
    const std::array<int8_t, 256> &table = Table();
    for (; AEnd - ANext >= 4; ANext += 4) {
      const int32_t a = table[uint8_t(ANext[0])];
      const int32_t b = table[uint8_t(ANext[1])];
      const int32_t c = table[uint8_t(ANext[2])];
      const int32_t d = table[uint8_t(ANext[3])];
      if ((a | b | c | d) < 0)
        return true;
      fGroup = uint32_t(a << 18 | b << 12 | c << 6 | d);
      if (!Put(3))
        return false;
    }
    return true;
  }

  bool AddDigit(int8_t AValue) {
    if (AValue == NotBase64 || fPadded)
      return false; // only padding may end the text
    fGroup = fGroup << 6 | uint32_t(AValue);
    if (++fHeld < 4)
      return true;
    fHeld = 0;
    return Put(3);
  }

  // "xx==" ends with one byte, "xxx=" with two; nothing but padding after.
  bool AddPad() {
    if (fPadded) {
      if (fPadsDue == 0)
        return false;
      --fPadsDue;
      return true;
    }
    if (fHeld < 2)
      return false;
    fPadded = true;
    const int bytes = fHeld - 1;
    fPadsDue = 3 - fHeld;
    fGroup <<= 6 * (4 - fHeld);
    fHeld = 0;
    return Put(bytes);
  }

  bool Put(int ABytes) {
    fBuffer[fUsed++] = char(fGroup >> 16);
    if (ABytes > 1)
      fBuffer[fUsed++] = char(fGroup >> 8);
    if (ABytes > 2)
      fBuffer[fUsed++] = char(fGroup);
    fGroup = 0;
    return fUsed + 3 <= qsizetype(fBuffer.size()) || Flush();
  }

  bool Flush() {
    fSize += fUsed;
    if (fSize > fMax || !fOut(fBuffer.data(), fUsed))
      return false;
    fUsed = 0;
    return true;
  }

  TWrite fOut;
  qint64 fMax;
  std::array<char, 64 * 1024> fBuffer;
  qsizetype fUsed = 0;
  uint32_t fGroup = 0;
  int fHeld = 0;
  bool fPadded = false;
  int fPadsDue = 0;
  qint64 fSize = 0;
};

QString RandomName() {
  const uint32_t value = QRandomGenerator::global()->bounded(100u) + qvplatform::TickClock().now();
  return QString::number(value);
}

QString FileExt(const QString &AName) {
  const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : AName.mid(dot);
}

// The name an attachment gets when a picture of type extension AExt refers
// to it.
QString PictureName(const QString &AName, const QString &AExt) {
  if (AName.isEmpty())
    return RandomName() + AExt;
  const QString name = AName.trimmed();
  const QString ext = FileExt(name);
  const QString stem = name.left(name.size() - ext.size());
  if (!stem.isEmpty() && ext.toLower() == AExt)
    return AName;
  return stem + AExt;
}

// The C library keeps what its threads' heaps freed for their next
// allocations and gives back only the top of each heap.  The stages' heaps
// held the texts of the notes that passed through, and each import's threads
// take over the heaps of the last one's in another order, so without this
// every heap kept the most any of its threads ever held: the second import of
// a large file ended 30 MB above the first.  Once a transaction, the pages
// free in every heap go back to the system (a few milliseconds).
void GiveBackFreedMemory() {
  malloc_trim(0);
}

// Naive date and time to the day count.
double ToDayCount(const QDate &ADate, const QTime &ATime) {
  return double(QDate(1899, 12, 30).daysTo(ADate)) + ATime.msecsSinceStartOfDay() / 86400000.0;
}

int Number(QStringView AText, bool &AOk) {
  bool ok = false;
  const int value = AText.toInt(&ok);
  AOk = AOk && ok;
  return value;
}

bool ParseDatePart(QStringView AText, QDate &ADate) {
  bool ok = true;
  if (AText.size() == 8) {
    ADate = QDate(Number(AText.mid(0, 4), ok), Number(AText.mid(4, 2), ok),
                  Number(AText.mid(6, 2), ok));
    return ok && ADate.isValid();
  }
  const QStringView body = AText.startsWith(QLatin1Char('-')) ? AText.mid(1) : AText;
  const QList<QStringView> parts = body.split(QLatin1Char('-'));
  if (parts.size() != 3)
    return false;
  ADate = QDate(Number(parts[0], ok), Number(parts[1], ok), Number(parts[2], ok));
  return ok && ADate.isValid();
}

bool ParseTimePart(QStringView AText, QTime &ATime, int &AOffsetMinutes) {
  bool ok = true;
  AOffsetMinutes = 0;
  if (!AText.contains(QLatin1Char(':')) && AText.size() == 7 &&
      (AText.endsWith(QLatin1Char('Z')) || AText.endsWith(QLatin1Char('z')))) {
    ATime = QTime(Number(AText.mid(0, 2), ok), Number(AText.mid(2, 2), ok),
                  Number(AText.mid(4, 2), ok));
    return ok && ATime.isValid();
  }
  QStringView clock = AText;
  const qsizetype sign =
      std::max(AText.lastIndexOf(QLatin1Char('+')), AText.lastIndexOf(QLatin1Char('-')));
  if (sign >= 0) {
    const QList<QStringView> offset = AText.mid(sign + 1).split(QLatin1Char(':'));
    if (offset.size() != 2 || offset[0].size() != 2 || offset[1].size() != 2)
      return false;
    const int hours = Number(offset[0], ok);
    const int minutes = Number(offset[1], ok);
    if (!ok || hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
      return false;
    AOffsetMinutes = hours * 60 + minutes;
    if (AText.at(sign) == QLatin1Char('-'))
      AOffsetMinutes = -AOffsetMinutes;
    clock = AText.left(sign);
  }
  if (clock.endsWith(QLatin1Char('Z')) || clock.endsWith(QLatin1Char('z')))
    clock.chop(1);
  const qsizetype fraction = clock.indexOf(QLatin1Char('.'));
  if (fraction >= 0)
    clock = clock.left(fraction);
  const QList<QStringView> parts = clock.split(QLatin1Char(':'));
  if (parts.size() != 3)
    return false;
  ATime = QTime(Number(parts[0], ok), Number(parts[1], ok), Number(parts[2], ok));
  return ok && ATime.isValid();
}

} // namespace

// A note element as read, before anything is stored.  A note's resources
// are kept in memory while they fit the note's share (most pictures do, and
// a temporary file costs more to make and remove than to fill); the rest go
// to private temporary files, so memory stays bounded whatever the note.
struct TEnexResource {
  QString Name;
  bool HasData = false;
  bool Broken = false;   // its Base64 had a fault: the bytes before it are kept
  bool TooLarge = false; // over the account's limit: skipped, its note imported
  QByteArray Encoding;   // of a "data" element that is not Base64: skipped
  QByteArray Data;
  std::unique_ptr<QTemporaryFile> File;
  bool SpillFailed = false;
  QString Digest; // lower-case hex MD5 of the decoded bytes, once digested
  qint64 Size = 0;

  bool Append(const char *AData, qsizetype ACount, qint64 &AMemoryLeft);
  // Lets go of the bytes read (a resource that is skipped).
  void Drop(qint64 &AMemoryLeft);
  // The decoded bytes from the start; nullptr when they cannot be read.
  QIODevice *OpenSource(QBuffer &AMemory);
  // False when the bytes could not be read back.
  bool TakeDigest();
};

struct TEnexNote {
  QString Title;
  QString Created;
  QString Updated;
  bool HasCreated = false;
  bool HasUpdated = false;
  bool HasContent = false;
  QString Content; // let go of once drafted
  TEnexBodyDraft Body;
  // Worked out by the digester, off the storing thread: the dates (each
  // valid when read), and the checksum of a body without pictures, whose
  // draft is its note's HTML as it is.
  double CreatedAt = 0;
  double UpdatedAt = 0;
  bool CreatedRead = false;
  bool UpdatedRead = false;
  QString BodyChecksum;
  QString SourceUrl;
  QStringList Tags;
  std::vector<TEnexResource> Resources;
  static constexpr qint64 MemoryShare = 8 * 1024 * 1024; // for its resources
  qint64 MemoryLeft = MemoryShare;
  QString Refused; // why the note is not imported

  qint64 HeldBytes() const {
    return (Content.size() + Body.Html.size()) * qint64(sizeof(QChar)) + MemoryShare - MemoryLeft;
  }
};

namespace {

QString TempFolder() {
  const QString folder = qvplatform::KnownFolders::privateTemp();
  return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

bool TEnexResource::Append(const char *AData, qsizetype ACount, qint64 &AMemoryLeft) {
  if (!File && ACount <= AMemoryLeft) {
    Data.append(AData, ACount);
    AMemoryLeft -= ACount;
    return true;
  }
  if (!File) {
    File = std::make_unique<QTemporaryFile>(TempFolder() + QStringLiteral("/enexXXXXXX"));
    SpillFailed = !File->open() || File->write(Data) != Data.size();
    AMemoryLeft += Data.size();
    Data = QByteArray();
  }
  SpillFailed = SpillFailed || File->write(AData, ACount) != ACount;
  return !SpillFailed;
}

void TEnexResource::Drop(qint64 &AMemoryLeft) {
  AMemoryLeft += Data.size();
  Data = QByteArray();
  File.reset();
  Size = 0;
}

QIODevice *TEnexResource::OpenSource(QBuffer &AMemory) {
  if (File)
    return File->seek(0) ? File.get() : nullptr;
  AMemory.setBuffer(&Data);
  return AMemory.open(QIODevice::ReadOnly) ? &AMemory : nullptr;
}

namespace {

// Reads the file from its start in large blocks (the hash's own reading of a
// device goes a kilobyte at a time); false unless ASize bytes came back.
bool AddFile(QIODevice &AFile, qint64 ASize, QCryptographicHash &AHash) {
  if (!AFile.seek(0))
    return false;
  QByteArray block(256 * 1024, Qt::Uninitialized);
  qint64 total = 0;
  for (qint64 read = 0; (read = AFile.read(block.data(), block.size())) > 0; total += read)
    AHash.addData(QByteArrayView(block.data(), read));
  return total == ASize;
}

} // namespace

bool TEnexResource::TakeDigest() {
  QCryptographicHash md5(QCryptographicHash::Md5);
  if (File && !AddFile(*File, Size, md5))
    return false;
  if (!File)
    md5.addData(Data);
  Digest = QString::fromLatin1(md5.result().toHex());
  return true;
}

namespace {

// Reads a "data" element into the resource.  Its text is decoded piece by
// piece as it arrives and never gathered, so it is not held to the reader's
// limit on texts: one too large for the account is skipped, not the file.
bool ReadResourceData(TEnexStream &AStream, TEnexResource &AResource, qint64 &AMemoryLeft,
                      qint64 AMax, QString &ARefused) {
  AResource.HasData = true;
  TBase64Sink sink([&](const char *AData,
                       qsizetype ACount) { return AResource.Append(AData, ACount, AMemoryLeft); },
                   AMax);
  bool broken = false;
  const TEnexStream::TStreamedText streamed(AStream);
  for (int depth = 1; depth > 0;) {
    const TEnexStream::TToken token = AStream.Next();
    if (token == TEnexStream::TToken::Invalid)
      return false;
    if (token == TEnexStream::TToken::Characters && !broken)
      broken = !sink.Add(AStream.Text());
    depth += token == TEnexStream::TToken::StartElement ? 1 : 0;
    depth -= token == TEnexStream::TToken::EndElement ? 1 : 0;
  }
  if (!broken)
    broken = !sink.Finish();
  else if (!sink.TooLarge())
    sink.KeepDecoded();
  AResource.Size = sink.Size();
  if (AResource.SpillFailed)
    ARefused = QStringLiteral("no temporary file for a resource");
  else if (sink.TooLarge())
    AResource.TooLarge = true;
  else
    AResource.Broken = broken;
  if (AResource.TooLarge)
    AResource.Drop(AMemoryLeft);
  return true;
}

// Reads the children of the element just started: AOnChild handles one
// child element by name (it must consume it), false on a failure.
template <class THandler> bool ReadChildren(TEnexStream &AStream, THandler AOnChild) {
  for (;;) {
    const TEnexStream::TToken token = AStream.Next();
    if (token == TEnexStream::TToken::Invalid)
      return false;
    if (token == TEnexStream::TToken::EndElement)
      return true;
    if (token == TEnexStream::TToken::StartElement && !AOnChild(AStream.Name()))
      return false;
  }
}

bool ReadResource(TEnexStream &AStream, TEnexNote &ANote, qint64 AMax) {
  TEnexResource resource;
  const bool read = ReadChildren(AStream, [&](QByteArrayView AName) {
    if (NameIs(AName, "data") && !resource.HasData) {
      // Base64 is the format's only encoding, and files that leave it
      // unnamed are common.
      const QByteArrayView encoding = AStream.Attribute("encoding");
      if (!encoding.isEmpty() && !NameIs(encoding, "base64")) {
        resource.HasData = true;
        resource.Encoding = encoding.toByteArray();
        return AStream.SkipElement();
      }
      QString refused;
      const bool ok = ReadResourceData(AStream, resource, ANote.MemoryLeft, AMax, refused);
      if (ANote.Refused.isEmpty())
        ANote.Refused = refused;
      return ok;
    }
    if (NameIs(AName, "resource-attributes"))
      return ReadChildren(AStream, [&](QByteArrayView AChild) {
        return NameIs(AChild, "file-name") ? AStream.ReadText(resource.Name)
                                           : AStream.SkipElement();
      });
    return AStream.SkipElement();
  });
  ANote.Resources.push_back(std::move(resource));
  return read;
}

bool ReadEnexNote(TEnexStream &AStream, TEnexNote &ANote, qint64 AMaxResource) {
  return ReadChildren(AStream, [&](QByteArrayView AName) {
    if (NameIs(AName, "title"))
      return AStream.ReadText(ANote.Title);
    if (NameIs(AName, "created"))
      return ANote.HasCreated = true, AStream.ReadText(ANote.Created);
    if (NameIs(AName, "updated"))
      return ANote.HasUpdated = true, AStream.ReadText(ANote.Updated);
    if (NameIs(AName, "content"))
      return ANote.HasContent = true, AStream.ReadText(ANote.Content);
    if (NameIs(AName, "tag")) {
      QString tag;
      const bool ok = AStream.ReadText(tag);
      if (!tag.isEmpty())
        ANote.Tags << tag;
      return ok;
    }
    if (NameIs(AName, "note-attributes"))
      return ReadChildren(AStream, [&](QByteArrayView AChild) {
        return NameIs(AChild, "source-url") ? AStream.ReadText(ANote.SourceUrl)
                                            : AStream.SkipElement();
      });
    if (NameIs(AName, "resource"))
      return ReadResource(AStream, ANote, AMaxResource);
    return AStream.SkipElement();
  });
}

// Why a resource that gave no bytes is left out of its note.
QString EmptyResourceReason(const TEnexResource &AResource) {
  if (!AResource.HasData)
    return QStringLiteral("the resource holds no data");
  if (!AResource.Encoding.isEmpty())
    return QStringLiteral("its data is in the unknown encoding \"%1\", not Base64")
        .arg(QString::fromUtf8(AResource.Encoding));
  if (AResource.Broken)
    return QStringLiteral("its data is not Base64");
  return QStringLiteral("its data is empty");
}

// The attachment name of a resource: cleaned, and numbered when the note
// has one of that name already (case ignored).
QString ResourceName(const QString &AName, const TAttachNodeList &AList) {
  QString name = RemoveInvalidFileNameChars(AName).remove(QChar(0x201C));
  name = name.isEmpty() ? RandomName() : SafePathName(name);
  const QString ext = FileExt(name);
  const QString stem = name.left(name.size() - ext.size());
  auto taken = [&AList](const QString &ACandidate) {
    for (PRT_AttachNode node = AList.FirstAttach; node; node = node->NextSibling) {
      if (node->Attach &&
          node->Attach->RemoteInfo.AttachName.compare(ACandidate, Qt::CaseInsensitive) == 0)
        return true;
    }
    return false;
  };
  QString candidate = name;
  for (int k = 1; taken(candidate); ++k)
    candidate = stem + QString::number(k) + ext;
  return candidate;
}

} // namespace

// ---------------------------------------------------------------------------
// Dates and bodies

bool ParseEnexDate(const QString &AText, const QTimeZone &AZone, double &ADateTime) {
  const QString text = AText.trimmed();
  const qsizetype t = text.indexOf(QLatin1Char('T'));
  QDate date;
  QTime time(0, 0);
  int offset = 0;
  if (!ParseDatePart(QStringView(text).left(t < 0 ? text.size() : t), date))
    return false;
  if (t >= 0 && !ParseTimePart(QStringView(text).mid(t + 1), time, offset))
    return false;
  // Each moment in the zone's offset of that moment, summer time or not.
  const QDateTime local =
      QDateTime(date, time, Qt::UTC).addSecs(-int64_t(offset) * 60).toTimeZone(AZone);
  ADateTime = ToDayCount(local.date(), local.time());
  return true;
}

namespace {

QString PictureElement(const TEnexPicture &APicture) {
  return APicture.Ext.isEmpty() ? QStringLiteral("en-media") : QStringLiteral("IMG");
}

// The start tag of a picture that refers to AAttach, without its closing
// bracket: the file-site address replaces the digest, and a picture of a
// known type becomes an IMG element.  Written by a writer of its own, so it
// is escaped exactly as the rest of the body.
QString PictureTag(const TEnexPicture &APicture, PRT_Attach AAttach, const QString &AFileSite) {
  QXmlStreamAttributes rewritten;
  for (const QXmlStreamAttribute &attribute : APicture.Attributes) {
    if (attribute.qualifiedName() != QLatin1String("hash"))
      rewritten.append(attribute);
  }
  const QString address = AFileSite + QLatin1Char('/') + AAttach->Global_ID;
  rewritten.append(APicture.Ext.isEmpty() ? QStringLiteral("hash") : QStringLiteral("SRC"),
                   address);
  QString tag;
  QXmlStreamWriter writer(&tag);
  writer.writeStartElement(PictureElement(APicture));
  WriteEnexAttributes(writer, rewritten);
  return tag;
}

// The note's HTML: the draft with the pictures whose digest finds an
// attachment rewritten (see the head comment); AMissing gets the digests
// that found none.
void FinishEnexBody(const TEnexBodyDraft &ADraft, const QHash<QString, PRT_Attach> &ADigests,
                    const QString &AFileSite, QString &AHtml, QStringList &AMissing) {
  std::vector<std::pair<TEnexPicture::TSpan, QString>> edits;
  for (const TEnexPicture &picture : ADraft.Pictures) {
    PRT_Attach attach = ADigests.value(picture.Hash);
    if (!attach) {
      AMissing << picture.Hash;
      continue;
    }
    edits.emplace_back(picture.Tag, PictureTag(picture, attach, AFileSite));
    // An empty IMG (one of HTML's empty elements) ends in "/>".
    const TEnexPicture::TSpan end = picture.EndTag;
    if (!picture.Ext.isEmpty() && end.Start == picture.Tag.End + 1)
      edits.emplace_back(TEnexPicture::TSpan{picture.Tag.End, end.End}, QStringLiteral("/>"));
    else
      edits.emplace_back(end, QStringLiteral("</") + PictureElement(picture) + QLatin1Char('>'));
    if (!picture.Ext.isEmpty()) {
      attach->RemoteInfo.AttachName = PictureName(attach->RemoteInfo.AttachName, picture.Ext);
      MarkAttachChanged(attach);
    }
  }
  // Most bodies have no picture: their draft is the note's HTML as it is.
  if (edits.empty()) {
    AHtml = ADraft.Html;
    return;
  }
  // A picture inside another ends before the outer one's end tag.
  std::sort(edits.begin(), edits.end(),
            [](const auto &A, const auto &B) { return A.first.Start < B.first.Start; });
  QString html;
  html.reserve(ADraft.Html.size() + qsizetype(edits.size()) * 64);
  qsizetype copied = 0;
  for (const auto &[span, text] : edits) {
    html += QStringView(ADraft.Html).mid(copied, span.Start - copied);
    html += text;
    copied = span.End;
  }
  html += QStringView(ADraft.Html).mid(copied);
  AHtml = html;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading ahead

namespace {

// The notes one stage has handed to the next and the next has not taken
// yet; the reader hands its notes to the digester, the digester to the
// store.  Reading a note (the parse and the Base64 of its pictures) costs
// about as much as digesting its pictures or storing it, so the three
// overlap.  While the store waits (for the disk, or for the transaction
// before its own to commit) the stages before it go on, so a queue has room
// for the notes read in that time: many notes, but a bounded amount of their
// memory, and it always takes one note, so memory stays bounded whatever the
// file and a large note still passes.  Notes come out in the order they went
// in; the error that ended the stage before comes out after all of them.
class TEnexNoteQueue {
public:
  // False once the queue is stopped: the stage ends without reading on.
  bool Put(TEnexNote &&ANote) {
    std::unique_lock lock(fLock);
    if (!HasRoom()) {
      fPutWaiting = true;
      fRoom.wait(lock, [this] { return fStopped || Drained(); });
      fPutWaiting = false;
    }
    if (fStopped)
      return false;
    fHeld += ANote.HeldBytes();
    fNotes.push_back(std::move(ANote));
    fReady.notify_one();
    return true;
  }

  // The stage before is done; AError is empty when it went to the file's end.
  void End(const QString &AError) {
    const std::lock_guard lock(fLock);
    fEnded = true;
    fError = AError;
    fReady.notify_one();
  }

  // The next note in the file's order; false when there is none left, or
  // the queue is stopped.
  bool Take(TEnexNote &ANote) {
    std::unique_lock lock(fLock);
    fReady.wait(lock, [this] { return fStopped || fEnded || !fNotes.empty(); });
    if (fStopped || fNotes.empty())
      return false;
    fHeld -= fNotes.front().HeldBytes();
    ANote = std::move(fNotes.front());
    fNotes.pop_front();
    if (fPutWaiting && Drained())
      fRoom.notify_one();
    return true;
  }

  // A stage gives up (it failed, or the one after it did): a stage waiting
  // on either side is let go.
  void Stop() {
    const std::lock_guard lock(fLock);
    fStopped = true;
    fRoom.notify_one();
    fReady.notify_one();
  }

  QString Error() const {
    const std::lock_guard lock(fLock);
    return fError;
  }

private:
  // A commit's wait (for the transaction before) holds the store up for
  // up to a second: the queue takes the small notes read meanwhile, so the
  // stages before it do not stop, and its bytes stay bounded all the same.
  // While a wait outlasts what the queue holds, the stages before it wait
  // too, which costs them no CPU and the import no time, since the store
  // is the slowest stage; twice as many notes only added to the import's
  // peak.
  static constexpr std::size_t MaxNotes = 512;
  // Half of what the stages before the store may hold between them: the
  // digester keeps up with the reader, so both queues fill while the store
  // waits.
  static constexpr qint64 MaxHeld = 4 * 1024 * 1024;

  bool HasRoom() const { return fNotes.empty() || (fNotes.size() < MaxNotes && fHeld < MaxHeld); }
  // A full queue takes notes again once it has drained to half, so the stage
  // before is woken once per half queue: woken for every note taken, the
  // wake-ups alone cost the taker about a fifteenth of its time.
  bool Drained() const {
    return fNotes.empty() || (fNotes.size() <= MaxNotes / 2 && fHeld <= MaxHeld / 2);
  }

  mutable std::mutex fLock;
  std::condition_variable fRoom;
  std::condition_variable fReady;
  std::deque<TEnexNote> fNotes;
  qint64 fHeld = 0;
  bool fPutWaiting = false; // the stage before waits for the queue to drain
  bool fEnded = false;
  bool fStopped = false;
  QString fError;
};

// The body's markup of a note that will be imported, drafted once its text
// is read; the text is let go of then.
void DraftBody(TEnexNote &ANote) {
  if (ANote.HasContent && ANote.Refused.isEmpty()) {
    DraftEnexBody(ANote.Content, ANote.Body);
    ANote.Content = QString();
    if (ANote.Body.Pictures.empty())
      ANote.BodyChecksum = NoteTextChecksum(ANote.Body.Html);
  }
}

void ReadTimes(TEnexNote &ANote, const QTimeZone &AZone) {
  ANote.CreatedRead = ANote.HasCreated && ParseEnexDate(ANote.Created, AZone, ANote.CreatedAt);
  ANote.UpdatedRead = ANote.HasUpdated && ParseEnexDate(ANote.Updated, AZone, ANote.UpdatedAt);
}

// Reads the file's notes into the queue on a thread of its own; it never
// touches the store.  Whatever stops it, the queue is ended, so the taker
// never waits for a reader that is gone.
class TEnexReader : public qvplatform::WorkerThread {
public:
  TEnexReader(const QString &AFileName, qint64 AMaxResource, TEnexNoteQueue &AQueue)
      : fFileName(AFileName), fMaxResource(AMaxResource), fQueue(AQueue) {}
  ~TEnexReader() override {
    fQueue.Stop();
    stopAndJoin();
  }

protected:
  void run() override {
    QString error;
    try {
      error = ReadNotes();
    } catch (const std::exception &e) {
      error = fFileName + QStringLiteral(": ") + QString::fromStdString(e.what());
    }
    fQueue.End(error);
  }

private:
  // Empty when the file was read to its end, or the taker stopped.
  QString ReadNotes() {
    QFile file(fFileName);
    if (!file.open(QIODevice::ReadOnly))
      return QStringLiteral("cannot open ") + fFileName;
    TEnexStream stream(file, fMaxResource / 3 * 4 + MarkupRoom);
    int depth = 0;
    bool rootIsExport = false;
    bool hasNotes = false;
    for (;;) {
      const TEnexStream::TToken token = stream.Next();
      if (token == TEnexStream::TToken::Invalid)
        return fFileName + QStringLiteral(": ") + stream.Error();
      if (token == TEnexStream::TToken::EndDocument && !rootIsExport)
        return fFileName + QStringLiteral(": the file is not an ENEX export");
      if (token == TEnexStream::TToken::EndDocument)
        return hasNotes ? QString() : fFileName + QStringLiteral(": the file holds no notes");
      if (token == TEnexStream::TToken::EndElement)
        --depth;
      if (token != TEnexStream::TToken::StartElement)
        continue;
      ++depth;
      if (depth == 1) {
        rootIsExport = NameIs(stream.Name(), "en-export");
        continue;
      }
      TEnexNote note;
      const bool isNote = depth == 2 && rootIsExport && NameIs(stream.Name(), "note");
      hasNotes = hasNotes || isNote;
      if (!(isNote ? ReadEnexNote(stream, note, fMaxResource) : stream.SkipElement()))
        return fFileName + QStringLiteral(": ") + stream.Error();
      --depth;
      if (isNote && !fQueue.Put(std::move(note)))
        return QString();
    }
  }

  QString fFileName;
  qint64 fMaxResource;
  TEnexNoteQueue &fQueue;
};

// Digests the resources of the notes read (MD5 costs about as much as the
// parse and the Base64 together), and drafts their bodies, on a thread of
// its own between the reader and the store, in the file's order.  A refused
// note passes unchanged.  Whatever stops it, the queue after it is ended
// with the reader's error, and when the store stops taking the reader is
// stopped too, so no stage waits on one that is gone.
class TEnexDigester : public qvplatform::WorkerThread {
public:
  TEnexDigester(TEnexNoteQueue &ARead, TEnexNoteQueue &ADigested, const QTimeZone &AZone)
      : fRead(ARead), fDigested(ADigested), fZone(AZone) {}
  ~TEnexDigester() override {
    fDigested.Stop();
    fRead.Stop();
    stopAndJoin();
  }

protected:
  void run() override {
    try {
      PassNotes();
    } catch (const std::exception &e) {
      fRead.Stop();
      fDigested.End(QString::fromStdString(e.what()));
      return;
    }
    fDigested.End(fRead.Error());
  }

private:
  void PassNotes() {
    TEnexNote note;
    while (fRead.Take(note)) {
      Digest(note);
      ReadTimes(note, fZone);
      if (!fDigested.Put(std::move(note))) {
        fRead.Stop();
        return;
      }
    }
  }

  static void Digest(TEnexNote &ANote) {
    for (TEnexResource &resource : ANote.Resources) {
      if (ANote.Refused.isEmpty() && !resource.TakeDigest())
        ANote.Refused = QStringLiteral("a resource cannot be read back from its temporary file");
    }
    DraftBody(ANote);
  }

  TEnexNoteQueue &fRead;
  TEnexNoteQueue &fDigested;
  const QTimeZone fZone;
};

} // namespace

// ---------------------------------------------------------------------------
// Committing

// The bodies of a closed transaction's notes, held in the note store from
// the moment the window may show them until the commit has published them
// or failed: a body read before its file is published would read as missing
// (the store's invariant 9).  Released however the commit ends, also when
// its thread never starts.
class TEnexHeldBodies {
public:
  TEnexHeldBodies(TQVBaseLocalNoteStore &ANotes, std::vector<int32_t> AIDs)
      : fNotes(ANotes), fIDs(std::move(AIDs)) {
    fNotes.HoldBodies(fIDs);
  }
  ~TEnexHeldBodies() { Release(); }
  TEnexHeldBodies(const TEnexHeldBodies &) = delete;
  TEnexHeldBodies &operator=(const TEnexHeldBodies &) = delete;

  void Release() { fNotes.ReleaseBodies(std::exchange(fIDs, {})); }

private:
  TQVBaseLocalNoteStore &fNotes;
  std::vector<int32_t> fIDs;
};

// The files of a closed transaction made durable on a thread of its own:
// synced, published and their folders synced.  It touches neither the
// database nor the store's records; the rows that name the files are
// written once Wait() says the files are in place.
class TEnexCommit {
public:
  TEnexCommit(std::unique_ptr<TQVDataFileBatch> AFiles, std::unique_ptr<TEnexHeldBodies> ABodies)
      : fFiles(std::move(AFiles)), fBodies(std::move(ABodies)), fThread([this] { Run(); }) {}
  ~TEnexCommit() { Wait(); }
  TEnexCommit(const TEnexCommit &) = delete;
  TEnexCommit &operator=(const TEnexCommit &) = delete;

  // Empty once every file is durably in place, else why none is.
  const QString &Wait() {
    if (fThread.joinable())
      fThread.join();
    return fError;
  }

private:
  void Run() {
    try {
      if (!fFiles->Commit())
        fError = fFiles->errorText();
    } catch (const std::exception &e) {
      fError = QString::fromStdString(e.what());
    }
    fBodies->Release();
  }

  const std::unique_ptr<TQVDataFileBatch> fFiles;
  const std::unique_ptr<TEnexHeldBodies> fBodies;
  QString fError;
  std::thread fThread; // last: it starts once the rest is made
};

// ---------------------------------------------------------------------------
// Importer

TQVImportFile_Evernote::TQVImportFile_Evernote(TQVBaseApp *App, TQVBaseThread *AThread,
                                               TQVBaseQuivetUser *AUser, const QString &AFileName,
                                               PRT_Category ACategory)
    : TQVBaseImportFile(App, AThread, AUser, AFileName, ACategory) {}

TQVImportFile_Evernote::~TQVImportFile_Evernote() {
  CommitAll();
}

// The note's files belong to the batch, so it opens before they are written.
void TQVImportFile_Evernote::OpenTransaction() {
  if (fFiles)
    return;
  fFiles = std::make_unique<TQVDataFileBatch>(TQVDataFileBatch::TWrites::Behind);
  fTransactionFiles = TransactionFiles();
  fBatchStart = std::chrono::steady_clock::now();
}

bool TQVImportFile_Evernote::TransactionFull() const {
  return fKept.size() >= TransactionNotes || fFiles->Size() >= fTransactionFiles ||
         std::chrono::steady_clock::now() - fBatchStart >= TransactionTime;
}

// See the head comment.  The window is told of the notes only once the
// rows before them are committed: the user-interface thread may itself be
// waiting for the database, so a wait for it with a transaction held here
// would hold both until its busy time-out.
void TQVImportFile_Evernote::CloseTransaction() {
  if (!fFiles)
    return;
  fFiles->End();
  WriteCommittedRows();
  GiveBackFreedMemory();
  auto bodies = std::make_unique<TEnexHeldBodies>(*Store()->Notes(), KeptNoteIDs());
  fCommittingKept = std::exchange(fKept, {});
  fCommitting = std::make_unique<TEnexCommit>(std::move(fFiles), std::move(bodies));
  RefreshMainForm();
}

std::vector<int32_t> TQVImportFile_Evernote::KeptNoteIDs() const {
  std::vector<int32_t> ids;
  ids.reserve(fKept.size());
  for (const TKeptNote &kept : fKept)
    ids.push_back(kept.Note->BaseObj.ObjMemID);
  return ids;
}

// Waits until the files of the transaction before the open one are durably
// in place, then writes its rows: the write transaction holds the rows
// alone, never a sync.  The record lock is taken before the transaction, in
// the one order of every writer (see RecordLock).  Without a connection of
// its own the rows are saved as the store saves them, each on its own.
void TQVImportFile_Evernote::WriteCommittedRows() {
  if (!fCommitting)
    return;
  const QString error = fCommitting->Wait();
  fCommitting.reset();
  std::vector<TKeptNote> kept = std::exchange(fCommittingKept, {});
  if (!error.isEmpty()) {
    DropUnpublishedNotes(error, kept);
    return;
  }
  // The files are published and no row names them yet.
  qvplatform::killPoint("import-rows");
  TQVBaseLocalObjectsStore &store = *Store();
  const std::lock_guard<std::recursive_mutex> records(store.RecordLock());
  std::unique_ptr<TSQLite3Database> db = store.BeginTransactionDB();
  for (TKeptNote &note : kept) {
    store.Attachs()->SaveChanges(db.get(), &note.Attachs);
    ClearAttachNodeList(note.Attachs, true);
    store.Notes()->ReleaseRow(note.Note);
    store.Notes()->SaveChange(db.get(), note.Note, true);
  }
  store.EndTransactionDB(std::move(db));
}

// The notes stay held: their files are gone, so no save may give them a
// row.
void TQVImportFile_Evernote::DropUnpublishedNotes(const QString &AError,
                                                  std::vector<TKeptNote> &AKept) {
  ReportError(EvernoteLogSource, AError);
  fImportedCount -= int32_t(AKept.size());
  for (TKeptNote &kept : AKept)
    ClearAttachNodeList(kept.Attachs, true);
}

void TQVImportFile_Evernote::CommitAll() {
  CloseTransaction();
  WriteCommittedRows();
}

int32_t TQVImportFile_Evernote::DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                                             PRT_Category ACategory) {
  fThread = AThread;
  if (ACategory)
    fCategory = ACategory;
  fImportedCount = 0;
  if (!Store() || !Store()->Notes() || !Store()->Attachs())
    return 0;
  fZone = QTimeZone::systemTimeZone();
  try {
    ReadFile(AFileName);
  } catch (const std::exception &e) {
    ReportError(EvernoteLogSource, QString::fromStdString(e.what()));
  }
  try {
    CommitAll();
    // Every note of the file was saved with its transaction; a scan of the
    // whole store for other changes is made once, not per transaction.
    Store()->Notes()->SaveChanges(nullptr);
  } catch (const std::exception &e) {
    ReportError(EvernoteLogSource, QString::fromStdString(e.what()));
  }
  return fImportedCount;
}

// The stages go in reverse order of their making: the digester, then the
// reader, each stopping its queues before it joins.
void TQVImportFile_Evernote::ReadFile(const QString &AFileName) {
  TEnexNoteQueue read;
  TEnexNoteQueue digested;
  TEnexReader reader(AFileName, MaxImportFileSize(fUser->MaxFileSize()), read);
  TEnexDigester digester(read, digested, fZone);
  if (!reader.start() || !digester.start()) {
    ReportError(EvernoteLogSource, AFileName + QStringLiteral(": no thread to read the file"));
    return;
  }
  TEnexNote note;
  while (!StopRequested() && digested.Take(note))
    ImportNote(note);
  if (!digested.Error().isEmpty())
    ReportError(EvernoteLogSource, digested.Error());
}

void TQVImportFile_Evernote::ImportNote(TEnexNote &ANote) {
  if (!ANote.Refused.isEmpty()) {
    ReportError(EvernoteLogSource,
                QStringLiteral("[DoImportNoteNode][Error][%1] %2").arg(ANote.Title, ANote.Refused));
    return;
  }
  if (fFiles && TransactionFull())
    CloseTransaction();
  OpenTransaction();
  TQVBaseLocalObjectsStore &store = *Store();
  PRT_Note note = store.Notes()->NewNote(fCategory);
  if (!note) {
    ReportError(
        EvernoteLogSource,
        QStringLiteral("[DoImportNoteNode][Error][%1] no new note can be made").arg(ANote.Title));
    return;
  }
  store.Notes()->HoldRow(note); // until WriteCommittedRows: its files come first
  ++fImportedCount;
  NoteMade();
  note->Global_ID = fKeptTexts.Copy(note->Global_ID);
  note->RemoteInfo.NoteTitle = fKeptTexts.Copy(ANote.Title);
  note->RemoteInfo.SourceUrl = fKeptTexts.Copy(ANote.SourceUrl);
  ApplyTimes(ANote, note);
  if (!ANote.Tags.isEmpty()) {
    note->RemoteInfo.Tags = KeptTags(ANote.Tags);
    if (store.Categories())
      store.Categories()->SetNoteTags(note, false);
  }
  fKept.push_back({note, {}});
  TAttachNodeList &list = fKept.back().Attachs;
  list.Note = note;
  QHash<QString, PRT_Attach> digests;
  ImportResources(ANote, note, list, digests);
  ImportBody(ANote, note, digests);
  const double updated = note->RemoteInfo.UpdatedTime;
  MarkNoteSyncUpdate(note, true);
  MarkNoteChanged(note);
  note->RemoteInfo.UpdatedTime = std::max(updated, note->RemoteInfo.CreatedTime);
}

// A file's notes share a few dozen tags and fewer combinations of them: the
// notes with the same tags share one text.  Past MaxSharedTags texts the
// rest are copied note by note, so a file of ever new tags keeps a table of
// bounded size.
QString TQVImportFile_Evernote::KeptTags(const QStringList &ATags) {
  const QString tags = ATags.join(QLatin1Char(','));
  if (const auto known = fSharedTags.constFind(tags); known != fSharedTags.cend())
    return *known;
  const QString kept = fKeptTexts.Copy(tags);
  if (fSharedTags.size() < MaxSharedTags)
    fSharedTags.insert(kept, kept);
  return kept;
}

void TQVImportFile_Evernote::ApplyTimes(const TEnexNote &ANote, PRT_Note ANewNote) {
  TNoteQVRemoteInfo &info = ANewNote->RemoteInfo;
  if (ANote.HasCreated) {
    if (ANote.CreatedRead)
      info.CreatedTime = info.UpdatedTime = ANote.CreatedAt;
    else
      ReportError(
          EvernoteLogSource,
          QStringLiteral("[DoImportNoteNode][Date][Error][%1] %2").arg(ANote.Title, ANote.Created));
  }
  if (info.CreatedTime == 0)
    info.CreatedTime = NowDateTime();
  if (ANote.HasUpdated) {
    if (ANote.UpdatedRead)
      info.UpdatedTime = ANote.UpdatedAt;
    else
      ReportError(
          EvernoteLogSource,
          QStringLiteral("[DoImportNoteNode][Date][Error][%1] %2").arg(ANote.Title, ANote.Updated));
  }
  if (info.UpdatedTime == 0 || info.UpdatedTime < info.CreatedTime)
    info.UpdatedTime = info.CreatedTime;
}

void TQVImportFile_Evernote::ImportResources(TEnexNote &ANote, PRT_Note ANewNote,
                                             TAttachNodeList &AList,
                                             QHash<QString, PRT_Attach> &ADigests) {
  TQVBaseLocalObjectsStore &store = *Store();
  for (TEnexResource &resource : ANote.Resources) {
    if (resource.TooLarge) {
      ReportError(EvernoteLogSource,
                  QStringLiteral("[DoImportNoteNode][Attach][Error][%1] %2")
                      .arg(resource.Name, FileSizeLimitMessage(fUser->MaxFileSize())));
      continue;
    }
    if (resource.Size == 0) {
      ReportError(EvernoteLogSource, QStringLiteral("[DoImportNoteNode][Attach][Error][%1] %2")
                                         .arg(resource.Name, EmptyResourceReason(resource)));
      continue;
    }
    if (resource.Broken)
      ReportError(EvernoteLogSource,
                  QStringLiteral("[DoImportNoteNode][Attach][Error][%1] the Base64 data "
                                 "is broken; the %2 bytes before the fault are kept")
                      .arg(resource.Name)
                      .arg(resource.Size));
    PRT_Attach attach = store.Attachs()->NewAttach(ANewNote, chgNew, 0);
    if (!attach)
      continue;
    attach->RemoteInfo.AttachName = fKeptTexts.Copy(ResourceName(resource.Name, AList));
    attach->RemoteInfo.AttachType = attAttachment;
    AddAttachNode(AList, attach);
    if (!ADigests.contains(resource.Digest))
      ADigests.insert(resource.Digest, attach);
    QBuffer memory;
    QIODevice *source = resource.OpenSource(memory);
    const int64_t size = source ? WriteAttachFile(store, attach, *source, resource.Size) : -1;
    if (size != resource.Size)
      ReportError(EvernoteLogSource,
                  QStringLiteral("[DoImportNoteNode][Attach][Error][%1] cannot be stored")
                      .arg(attach->RemoteInfo.AttachName));
    attach->RemoteInfo.RemoteSize = int32_t(std::max<int64_t>(size, 0));
    attach->LocalInfo.LocalSize = attach->RemoteInfo.RemoteSize;
    resource.File.reset();
    resource.Data = QByteArray();
  }
}

void TQVImportFile_Evernote::ImportBody(const TEnexNote &ANote, PRT_Note ANewNote,
                                        const QHash<QString, PRT_Attach> &ADigests) {
  if (!ANote.HasContent)
    return;
  const QString site = FilesSite();
  if (!ANote.Body.Parsed)
    ReportError(EvernoteLogSource,
                QStringLiteral("[DoImportNoteNode][Content][Error][%1] the body is not "
                               "well-formed; it is kept as plain text")
                    .arg(ANote.Title));
  if (ANote.Body.Cut)
    ReportError(EvernoteLogSource,
                QStringLiteral("[DoImportNoteNode][Content][Error][%1] the body ends early; "
                               "what it holds is kept")
                    .arg(ANote.Title));
  QString html;
  QStringList missing;
  FinishEnexBody(ANote.Body, ADigests, site, html, missing);
  for (const QString &digest : missing)
    ReportError(EvernoteLogSource,
                QStringLiteral("[DoImportNoteNode][Media][Error][%1] no resource %2")
                    .arg(ANote.Title, digest));
  EnsureNoteContentAccess(ANewNote->RemoteInfo, ANewNote);
  ANewNote->RemoteInfo.ContentAccess->NoteContent = html;
  MarkNoteContentChanged(ANewNote);
  const TKnownNoteChecksum checksum(html, fKeptTexts.Copy(ANote.BodyChecksum));
  Store()->Notes()->SaveNoteContent(ANewNote, true, int32_t(html.size()));
}
