// Writes the seeds of the binary formats, whose test fixtures are made in
// code: 7z archives with the tests' archive writer, an export file with the
// container's own writer, a mail exchange file with its writer, message
// frames, locked note bodies, data files, note bodies and a clear database
// with theirs; whole HTTP replies and whole requests of the note protocol.
// Called by gather_seeds.py with the corpus folder.
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/store/notecipher.h"
#include "exchange/quivet_mailexchangefile.h"
#include "exchange/sfds.h"
#include "exchange/sfds_streamingutils.h"

#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"

#include "testarchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

bool WriteBytes(const QString &APath, const QByteArray &ABytes) {
  QFile file(APath);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(ABytes) == ABytes.size();
}

bool WriteArchives(const QString &AFolder) {
  using qvtest::ArchiveItem;
  return qvtest::writeArchive(AFolder + "/files.7z",
                              {{"d", {}, ArchiveItem::Folder},
                               {"d/a.txt", "bee"},
                               {"ro.txt", "read only", ArchiveItem::File, 1500000000, 0444}}) &&
         qvtest::writeArchive(AFolder + "/one.7z", {{"f", "bytes"}}) &&
         qvtest::writeArchive(AFolder + "/up.7z", {{"../../../up.txt", "x"}, {"d/../../u", "y"}});
}

bool WriteExportFile(const QString &AFolder) {
  const QString path = AFolder + "/two-entries.sfds";
  QFile::remove(path);
  try {
    TSFDSFileWriter writer(path);
    writer.OpenStream(QStringLiteral("note.xml"), 0, QStringLiteral("extra"), 1);
    writer.Write("<note>n</note>", 14);
    writer.OpenStream(QStringLiteral("files/a.bin"));
    writer.Write("\0\1\2\3", 4);
    writer.Close();
    return true;
  } catch (const ESFDSException &) {
    return false;
  }
}

// An own export file of a note without a body and with one attachment.
bool WriteOwnFile(const QString &AFolder) {
  const QString path = AFolder + "/note.quivet";
  QFile::remove(path);
  const QByteArray ini = "[note]\r\nid=1\r\nname=Trip\r\ntags=a,b\r\nattachs=1\r\n"
                         "created=1300000000123\r\nupdated=1400000000456\r\n"
                         "source=https://example.com/\r\n"
                         "[attach1]\r\nid=2\r\nname=a.txt\r\nsize=4\r\nfile=a.txt\r\n";
  try {
    TSFDSFileWriter writer(path);
    writer.OpenStream(QStringLiteral("a.txt"));
    writer.Write("data", 4);
    writer.OpenStream(QStringLiteral("note.ini"));
    writer.Write(ini.constData(), ini.size());
    writer.Close();
    return true;
  } catch (const ESFDSException &) {
    return false;
  }
}

// Entries described for the container writer (fuzz_exportfile.cpp): name,
// extra text and bytes of each.
bool WriteExportEntries(const QString &AFolder) {
  const QByteArray entries =
      QByteArrayLiteral("note.xml\0extra\0<note>n</note>\0"
                        "files/\xe5\x9b\xbe.bin\0\x01\x02\x03\x04\0\x01\x02\x03\0"
                        "NOTE.XML\0\0second");
  return WriteBytes(AFolder + "/entries", entries);
}

// A note described for the own file's writers (fuzz_import_quivetv1.cpp):
// title, tags, dates, source, further ini text, body, then two attachments.
bool WriteOwnNoteFields(const QString &AFolder) {
  const QByteArray note = QByteArrayLiteral("Trip \xe6\x97\x85\0a,b\0"
                                            "1300000000123\0"
                                            "1400000000456\0https://example.com/\0\0"
                                            "<p>body <img src=\"2\"></p>\0"
                                            "a.txt\0"
                                            "0\0data\0pic.png\0"
                                            "1\0\x89PNG");
  const QByteArray extra = QByteArrayLiteral("t\0\0\0\0\0[note]\r\nattachs=2\r\n"
                                             "encrypt=1\r\npwdhint=h\0\0a\0"
                                             "0\0x");
  return WriteBytes(AFolder + "/described", note) && WriteBytes(AFolder + "/extra-ini", extra);
}

// An offer whose fields are all well-formed, for the target to sign.
bool WriteOffer(const QString &AFolder) {
  return WriteBytes(AFolder + "/offer.xml",
                    "<u NeedUpdate=\"true\"><CurrentVersion value=\"9.2.1\"/>"
                    "<FileUrl value=\"https://example.com/p.7z\"/><FileSize value=\"1234\"/>"
                    "<FileSha256 value=\"" +
                        QByteArray(64, 'a') + "\"/><Note value=\"n\"/></u>");
}

// Replies for the HTTP session (fuzz_httpsession.cpp): the limit byte and
// the reply; a body in another charset, a redirect back to the server, a
// refused token and a body over a limit of 64 bytes.
bool WriteHttpReplies(const QString &AFolder) {
  const QByteArray gbk = "{\"t\":\"\xc4\xe3\xba\xc3\"}";
  const QByteArray big(200, 'x');
  return WriteBytes(AFolder + "/charset",
                    QByteArray(1, '\0') +
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=\"GBK\"\r\n"
                        "Content-Length: " +
                        QByteArray::number(gbk.size()) + "\r\n\r\n" + gbk) &&
         WriteBytes(AFolder + "/redirect",
                    QByteArray(1, '\0') +
                        "HTTP/1.1 302 Found\r\nLocation: "
                        "http://127.0.0.1:{port}/next\r\nContent-Length: 0\r\n\r\n") &&
         WriteBytes(AFolder + "/token", QByteArray(1, '\0') + "HTTP/1.1 401 Unauthorized\r\n"
                                                              "Content-Length: 0\r\n\r\n") &&
         WriteBytes(AFolder + "/limit", "\x01HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + big);
}

// Whole replies for the HTTP client (fuzz_httpreply.cpp), each as a server
// sends it, so that the body reaches the sink: a JSON answer with its
// length, chunked, deflated, ended by the connection's close, after an
// interim 100, an error page, a status line in lower case, one without a
// code libcurl still completes, none at all.
bool WriteWholeHttpReplies(const QString &AFolder) {
  const QByteArray json = R"({"id":"n1","version":"2","tags":["a"]})";
  const QByteArray deflated = qCompress(json).sliced(4); // a zlib stream, without Qt's length
  const QByteArray withLength = "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n";
  const std::pair<const char *, QByteArray> replies[] = {
      {"json", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + withLength + json},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n" + json.first(5) +
                      "\r\n" + QByteArray::number(json.size() - 5, 16) + "\r\n" + json.sliced(5) +
                      "\r\n0\r\n\r\n"},
      {"deflated", "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                       QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated},
      {"closed", "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + json},
      {"continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n" + withLength + json},
      {"error", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
      {"lowercase", "http/1.1 404 Not Found\r\n" + withLength + json},
      {"nocode", "HTTP/2 0\r\n" + withLength + json},
      {"nostatus", json},
  };
  for (const auto &[name, reply] : replies)
    if (!WriteBytes(AFolder + "/" + name, reply))
      return false;
  return true;
}

// Note bodies for the indexer's reader (fuzz_indexbody.cpp): UTF-16 texts
// the client's writer makes into body files, and one such file on disk
// after the '.' that marks a file.
bool WriteIndexBodies(const QString &AFolder) {
  const QString bodies[] = {
      QStringLiteral("<p>a  b</p><pre>c  d</pre>&amp;&nbsp;&copy;"),
      QStringLiteral("<img src=\"tovik://attachment/a>b\">x<a href=tovik://y z>w</a>"),
      QStringLiteral("<a href='tovik://q'>r</a>") + QChar() + QStringLiteral(" s>t"),
      QStringLiteral("<a") + QStringLiteral("=tovik://").repeated(400),
  };
  const QString file = AFolder + "/file.db";
  for (size_t i = 0; i < std::size(bodies); ++i) {
    const QByteArray utf16(reinterpret_cast<const char *>(bodies[i].utf16()), bodies[i].size() * 2);
    if (!WriteBytes(AFolder + "/body" + QString::number(i), utf16) ||
        (i == 0 && !QVWriteDataFile(file, QV_DATATYPE_NOTE, utf16)))
      return false;
  }
  QFile written(file);
  const bool read = written.open(QIODevice::ReadOnly);
  const QByteArray bytes = '.' + written.readAll();
  written.close();
  return read && written.remove() && WriteBytes(AFolder + "/file", bytes);
}

// A mail as the clipper's target reads it: fields split at NUL bytes.
bool WriteMail(const QString &AFolder) {
  const QByteArray mail("Re: plan\0<p>body &amp; more</p>\0a.txt\0data\0a.txt\0other", 54);
  return WriteBytes(AFolder + "/mail", mail);
}

bool WriteMailExchangeFile(const QString &AFolder) {
  return WriteBytes(AFolder + "/mail.xml", WriteMailExchangeXml({QStringLiteral("Topic & <more>"),
                                                                 QStringLiteral("<p>body</p>"),
                                                                 {"a.txt", "b (2).pdf"}}));
}

// A receive buffer of a search request, an indexing command and its
// result, and the start of a frame still under way.
bool WriteFrames(const QString &AFolder) {
  using namespace qvplatform;
  const QByteArray frames =
      encodeIpcFrame({IpcFrameKind::Post, WM_COPYDATA, QuivetFinderData_SearchRequest, 0, 0,
                      copyDataFromText("7;1,2;word")}) +
      encodeIpcFrame({IpcFrameKind::Send, QuivetFinderCmd, QuivetFinderCmd_IndexNote, 42, 9, {}}) +
      encodeIpcFrame({IpcFrameKind::Result, QuivetFinderCmd, 0, 1, 9, {}});
  const QByteArray partial = encodeIpcFrame({IpcFrameKind::Post, WM_COPYDATA, 1, 0, 0, "abc"});
  return WriteBytes(AFolder + "/frames", frames + partial.left(20)) &&
         WriteBytes(AFolder + "/torn", partial.left(partial.size() - 1));
}

// A mode byte, the password, the user id and the body (fuzz_notecipher.cpp):
// a stored body locked with the password, and a plain with the prefix.
bool WriteLockedBodies(const QString &AFolder) {
  bool locked = false;
  const QString body = QStringLiteral("<p>Trip \u00e9t\u00e9</p>");
  const QString stored =
      EncryptNoteText(body, QStringLiteral("pw"), QStringLiteral("1001"), locked);
  const QByteArray fields = QByteArrayLiteral("pw") + '\0' + "1001" + '\0';
  return locked && WriteBytes(AFolder + "/stored", 's' + fields + stored.toUtf8()) &&
         WriteBytes(AFolder + "/plain", 'p' + fields + (NoteContentPrefixV5() + body).toUtf8()) &&
         WriteBytes(AFolder + "/open", 's' + fields + body.toUtf8());
}

// A note body and an attachment as the writer makes them (compressed), and
// a raw body whose header the writer never makes.
bool WriteDataFiles(const QString &AFolder) {
  TQVV5FileHeader header{};
  const QByteArray content = "raw body";
  std::memcpy(header.HeaderData.Signature, "\x54\x0B\x16\x51\x56\x45\x4E\x00", 8);
  header.HeaderData.MajorDataVersion = QV_DATAFILE_MAJOR_VERSION;
  header.HeaderData.MinorDataVersion = QV_DATAFILE_MINOR_VERSION;
  header.HeaderData.DataType = QV_DATATYPE_ATTACHMENT;
  header.HeaderData.ContentLength = uint32_t(content.size());
  const QByteArray raw =
      QByteArray(reinterpret_cast<const char *>(&header), sizeof header) + content;
  QFile::remove(AFolder + "/note.db");
  QFile::remove(AFolder + "/attach.db");
  return QVWriteDataFile(AFolder + "/note.db", QV_DATATYPE_NOTE,
                         QStringLiteral("<p>body</p>").toUtf8().repeated(40)) &&
         QVWriteDataFile(AFolder + "/attach.db", QV_DATATYPE_ATTACHMENT, QByteArray("\0\1\2\3", 4),
                         1) &&
         WriteBytes(AFolder + "/raw.db", raw);
}

// A clear database of a table with an index, which the target encrypts.
bool WriteClearDatabase(const QString &AFolder) {
  const QString path = AFolder + "/clear.db";
  QFile::remove(path);
  TSQLite3Database db;
  return db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) &&
         db.Execute(QStringLiteral("PRAGMA page_size=1024;"
                                   "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                                   "CREATE INDEX tv ON t(v);"
                                   "INSERT INTO t(v) VALUES('a'),('b'),(hex(zeroblob(600)));"));
}

// A request with its body and the body's length.
QByteArray ServiceRequest(const QByteArray &AHead, const QByteArray &ABody) {
  return AHead + "Content-Length: " + QByteArray::number(ABody.size()) + "\r\n\r\n" + ABody;
}

// Whole requests of the note protocol for the service (fuzz_noteservice.cpp,
// "{token}" standing for a live token): sign-in and registration, a note
// made and read back, an attachment, a feedback report, two requests on
// one connection and a body sent in chunks (which the service refuses by
// its headers, before reading it).
bool WriteServiceRequests(const QString &AFolder) {
  const QByteArray form = "application/x-www-form-urlencoded";
  const QByteArray multipart = "multipart/form-data; boundary=qvseed";
  const QByteArray signedIn = "Authorization: {token}\r\n";
  const QByteArray attachment =
      "--qvseed\r\nContent-Disposition: form-data; name=\"attachment\"\r\n\r\n"
      "{\"noteId\":\"n1\",\"globalId\":\"a1\",\"filename\":\"a.txt\",\"type\":1}\r\n"
      "--qvseed\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nbytes\r\n--qvseed--\r\n";
  const QByteArray feedback = "--qvseed\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\n"
                              "{\"content\":\"it works\"}\r\n--qvseed--\r\n";
  const QByteArray metadata =
      "GET /v1.2/metadata-and-note-categories HTTP/1.1\r\nHost: x\r\n" + signedIn + "\r\n";
  const struct {
    const char *name;
    QByteArray request;
  } requests[] = {
      {"signin",
       ServiceRequest("POST /service/authenticate HTTP/1.1\r\nContent-Type: " + form + "\r\n",
                      "type=email&username=fuzz%40example.org&password=fuzz%20pw")},
      {"register",
       ServiceRequest("POST /service/register?type=email&username=new%40example.org&password=x "
                      "HTTP/1.1\r\n",
                      {})},
      {"note",
       ServiceRequest("POST /v2/note HTTP/1.1\r\nContent-Type: application/json\r\n" + signedIn,
                      "{\"title\":\"t\",\"content\":\"<p>body</p>\",\"tags\":[\"x\"]}")},
      {"metadata", metadata},
      {"attachment", ServiceRequest("POST /v2/note-attachment HTTP/1.1\r\nContent-Type: " +
                                        multipart + "\r\n" + signedIn,
                                    attachment)},
      {"feedback",
       ServiceRequest("POST /feedback/post HTTP/1.1\r\nContent-Type: " + multipart + "\r\n",
                      feedback)},
      {"kept-alive", metadata + "GET /v2/Meta/GetLastUpdateTime HTTP/1.1\r\n" + signedIn + "\r\n"},
      {"chunked", "POST /v2/trash/empty HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + signedIn +
                      "\r\n2\r\n{}\r\n0\r\n\r\n"},
  };
  for (const auto &r : requests)
    if (!WriteBytes(AFolder + "/" + r.name, r.request))
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvfuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const QString root = QFile::decodeName(argv[1]);
  for (const char *target :
       {"fuzz_archive", "fuzz_exportfile", "fuzz_updatemanifest", "fuzz_httpsession",
        "fuzz_mailexchange", "fuzz_import_quivetv1", "fuzz_mailclipper", "fuzz_ipcframe",
        "fuzz_notecipher", "fuzz_datafile", "fuzz_dbcodec", "fuzz_httpreply", "fuzz_indexbody",
        "fuzz_noteservice"})
    QDir().mkpath(root + "/" + target);
  const bool ok =
      WriteArchives(root + "/fuzz_archive") && WriteExportFile(root + "/fuzz_exportfile") &&
      WriteExportEntries(root + "/fuzz_exportfile") &&
      WriteOwnNoteFields(root + "/fuzz_import_quivetv1") &&
      WriteOffer(root + "/fuzz_updatemanifest") && WriteHttpReplies(root + "/fuzz_httpsession") &&
      WriteMailExchangeFile(root + "/fuzz_mailexchange") &&
      WriteOwnFile(root + "/fuzz_import_quivetv1") && WriteMail(root + "/fuzz_mailclipper") &&
      WriteFrames(root + "/fuzz_ipcframe") && WriteLockedBodies(root + "/fuzz_notecipher") &&
      WriteDataFiles(root + "/fuzz_datafile") && WriteClearDatabase(root + "/fuzz_dbcodec") &&
      WriteWholeHttpReplies(root + "/fuzz_httpreply") &&
      WriteIndexBodies(root + "/fuzz_indexbody") &&
      WriteServiceRequests(root + "/fuzz_noteservice");
  if (!ok)
    std::fprintf(stderr, "qvfuzz_seeds: a seed could not be written\n");
  return ok ? 0 : 1;
}
