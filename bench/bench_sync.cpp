// Speed of whole sync runs against the local note service.
//
// The service runs as a real process (HTTPS on a free loopback port, state
// in memory) with one account of 10,000 notes of about 4 KB.  A client is
// the real local store and sync agent on a fresh data folder.  Measured:
//   - InitialSync: a first run into an empty store (metadata, then every
//     note downloaded five at a time), against the floor of its dependent
//     steps: the same requests made by bare libcurl handles, on as many
//     connections at once as the engine's work threads use, each note's
//     body stored as the client's format and durability need and its log
//     line written (barenotebodies.h).  Peak memory of the run is reported
//     (the process's high-water mark, reset before the run), and the
//     user-space part of each side's CPU (the rest is the kernel's).
//   - OneChangedNote: a run after one note changed on the service, against
//     the steps such a run cannot do without, one after another: the stamp
//     request, the list request and its read, the note's request (made by a
//     handle that keeps its connection and its reply buffer as the engine
//     keeps its own) and its read, its body's MD5 and deflate, one durable
//     write of its body (a new file synced, renamed over the old one, the
//     folder synced) and its log line.
//   - Unchanged: a run with nothing changed; it must cost one request.
//   - ListRead: the read of the account's list as a run after one change
//     makes it, taking what it can from the last read, against a read of
//     the same reply from scratch; the same for the read, its index and the
//     removal check with the local notes, the check taking what it can from
//     the last check (printed, no budget).
//   - NoteReplyRead: the read of one note reply of five notes as a first
//     run reads 2,000 of them: its JSON by the session's reader, then each
//     note's fields (printed, no budget).
// Budget of the first two: 1.5 times the floor, in time and in CPU.  The CPU of a
// side is that of every thread of this process while it runs; the service
// is a process of its own, so its CPU counts on neither side.
// The client's log is written as a person's client writes it.
// Runs and floors alternate as pairs within every iteration, so the load of a
// shared machine falls on both alike (pairedratio.h); the ratios are printed
// after the runs.
#include "base/bases/tqvbaseapp.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"
#include "base/settings/zrlogutils.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "benchmarkoptions.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"
#include "sync/httptext.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_remoterequest.h"
#include "sync/quivet_syncagent.h"
#include "sync/quivet_syncmetadata.h"
#include "sync/quivet_syncrunbody.h"
#include "sync/thttpsession.h"

#include "barenotebodies.h"
#include "noteserviceprocess.h"
#include "pairedratio.h"
#include "stubquivetuser.h"
#include "testenv.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace qvtest {
void setRootDir(const QString &root); // testenv.cpp, set by the test main elsewhere
}

namespace {

constexpr int kNotes = 10000;
constexpr int kNotesPerDownload = 5;
constexpr int kRequestsPerSession = 50; // as a work thread reuses its session
const QString kDevice = QStringLiteral("dev-bench");

class BenchApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetLocalMachineID() override { return kDevice; }
};

class BenchUser : public StubQuivetUser {
public:
  using StubQuivetUser::StubQuivetUser;
  QString AuthHeader() override { return QStringLiteral("Authorization:") + AuthToken(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  TUserSettings Settings;
};

struct Service {
  QTemporaryDir Dir;
  qvtest::NoteServiceProcess Process;
  BenchApp App;
  std::unique_ptr<TQVBaseNet> Net;
  QString Base;
  QString Token;
  int64_t UserID = 0;
  QString ChangedID; // the note OneChangedNote changes
  QString ChangedVersion;
  int FloorLog = -1; // the floors' log lines go here
};

Service *gService = nullptr;

// One client of the account: a fresh data folder, store and agent.
struct Client {
  Client() : UserStore(&gService->App, nullptr), User(&UserStore) {
    User.SetQuivetUserID(gService->UserID);
    User.SetAuthToken(gService->Token);
    Store = std::make_unique<TQVLocalObjectsStore>(&gService->App, &User);
    Store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    Store->SetDataPath(qvtest::makeTempDir(QStringLiteral("client")) + QLatin1Char('/'));
    Store->Initialize();
    Agent = std::make_unique<TQuivetSyncAgent>(&User, Clock);
    Agent->SetLocalStore(Store.get());
  }
  ~Client() { Agent.reset(); }

  // One whole run; aborts the benchmark when it did not end well.
  void Sync() {
    Agent->SyncAll(QStringLiteral("m=m"));
    if (!WaitForRunEnd() || Agent->SyncSession().SyncStatus != syncStatusDoneOK) {
      std::fprintf(stderr, "bench_sync: a run failed\n");
      std::abort();
    }
  }

  // The UI thread sleeps until an event comes, as in the client: a spinning
  // wait would take a core from the run it measures.
  bool WaitForRunEnd() {
    QTimer tick;
    tick.start(10);
    const QDeadlineTimer deadline(std::chrono::minutes(10));
    while (Agent->IsRunAlive() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !Agent->IsRunAlive();
  }

  TQVBaseUserStore UserStore;
  BenchUser User;
  std::unique_ptr<TQVLocalObjectsStore> Store;
  qvplatform::TickClock Clock;
  std::unique_ptr<TQuivetSyncAgent> Agent;
};

size_t appendTo(char *AData, size_t ASize, size_t ACount, void *AUser) {
  static_cast<QByteArray *>(AUser)->append(AData, qsizetype(ASize * ACount));
  return ASize * ACount;
}

// A bare handle as a program that only wants these bytes would set it up.
struct BareHandle {
  CURL *Curl = curl_easy_init();
  curl_slist *Headers = nullptr;
  QByteArray CA;
  QByteArray Body;

  BareHandle() : CA(gService->Process.caFile().toLocal8Bit()) {
    Headers = curl_slist_append(Headers, "Accept: */*");
    Headers = curl_slist_append(Headers, ("deviceid:" + kDevice.toUtf8()).constData());
    Headers = curl_slist_append(Headers, ("Authorization:" + gService->Token.toUtf8()).constData());
    curl_easy_setopt(Curl, CURLOPT_CAINFO, CA.constData());
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(Curl, CURLOPT_ACCEPT_ENCODING, "deflate, gzip, identity");
    curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &appendTo);
    curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Body);
  }
  ~BareHandle() {
    curl_easy_cleanup(Curl);
    curl_slist_free_all(Headers);
  }
  // The reply buffer is emptied, not freed: a client that makes request
  // after request keeps its buffer.
  const QByteArray &Get(const QString &APath) {
    Body.resize(0);
    const QByteArray url = (gService->Base + APath).toUtf8();
    curl_easy_setopt(Curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(Curl, CURLOPT_HTTPGET, 1L);
    if (curl_easy_perform(Curl) != CURLE_OK)
      std::abort();
    return Body;
  }
  QJsonObject Post(const QString &APath, const QJsonObject &AObject,
                   const QByteArray &AIfMatch = {}) {
    Body.resize(0);
    const QByteArray url = (gService->Base + APath).toUtf8();
    const QByteArray data = QJsonDocument(AObject).toJson(QJsonDocument::Compact);
    curl_slist *headers = nullptr;
    for (curl_slist *h = Headers; h; h = h->next)
      headers = curl_slist_append(headers, h->data);
    headers = curl_slist_append(headers, "Content-Type: application/json");
    if (!AIfMatch.isEmpty())
      headers = curl_slist_append(headers, ("If-Match: " + AIfMatch).constData());
    curl_easy_setopt(Curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, data.constData());
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE, long(data.size()));
    const CURLcode code = curl_easy_perform(Curl);
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);
    curl_slist_free_all(headers);
    if (code != CURLE_OK)
      std::abort();
    return QJsonDocument::fromJson(Body).object();
  }
};

const QString kMetadataPath = QStringLiteral("/v1.2/metadata-and-note-categories?r=1&m=m");

// The floor of a first run: the requests the engine makes, on connections
// used as the engine uses them (the stamp and the metadata each on a
// connection of its own, then every note five at a time, spread over as many
// connections at once as the engine's work threads, each a fresh connection
// every 50 requests: a work thread's session), each reply's JSON read and
// each note's body stored as a bare program must store it
// (barenotebodies.h) into ANotesFolder, logging its line to ALogFd.
// Answers the number of requests.
int BareInitialSync(const QString &ANotesFolder, int ALogFd) {
  BareHandle().Get(QStringLiteral("/v2/Meta/GetLastUpdateTime?r=1"));
  const QJsonArray notes = QJsonDocument::fromJson(BareHandle().Get(kMetadataPath))
                               .object()
                               .value(u"metadata")
                               .toArray();
  std::vector<QString> paths;
  QStringList ids;
  for (const QJsonValue &note : notes) {
    ids << note.toObject().value(u"id").toString();
    if (ids.size() == kNotesPerDownload ||
        paths.size() * kNotesPerDownload + ids.size() == size_t(notes.size())) {
      paths.push_back(QStringLiteral("/v2/notes/") + ids.join(u',') + QStringLiteral("?r=1"));
      ids.clear();
    }
  }
  const int threads =
      std::clamp(int(paths.size()) / TasksPerWorkThread + 1, 1, int(MaxWorkThreads));
  std::atomic<int64_t> nextID{1}; // local ids, handed out as the store hands them
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      TBareNoteBodies bodies(ANotesFolder, ALogFd);
      std::unique_ptr<BareHandle> bare;
      int made = 0;
      for (size_t i = size_t(t); i < paths.size(); i += size_t(threads)) {
        if (made++ % kRequestsPerSession == 0)
          bare = std::make_unique<BareHandle>();
        for (const QJsonValue &value : QJsonDocument::fromJson(bare->Get(paths[i])).array()) {
          const QJsonObject note = value.toObject();
          bodies.Add(nextID++, note.value(u"id").toString(), note.value(u"title").toString(),
                     note.value(u"content").toString());
        }
      }
    });
  }
  for (std::thread &worker : workers)
    worker.join();
  if (nextID - 1 != notes.size())
    std::abort();
  return 2 + int(paths.size());
}

using Clock = std::chrono::steady_clock;

// CPU seconds this process spent in user space so far; the rest of its CPU
// is the kernel's work for it (system calls, page faults).
double UserCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
}

// The cost of AWork, its CPU that of every thread of this process (the
// service is a process of its own, so its CPU counts on neither side); the
// user-space part of that CPU is added to AUser.
template <typename F> TCost CostWithUser(F AWork, double &AUser) {
  const double user = UserCpuSeconds();
  const TCost cost = CostOf(AWork);
  AUser += UserCpuSeconds() - user;
  return cost;
}

int64_t PeakRssKB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

void ResetPeakRss() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

QByteArray Control(const char *AMethod, const QString &APath);
int LoggedRequests();

// The engine's requests are counted from the service's log, so that a floor
// that makes other requests than the engine shows.
TPairedRatio gInitialSyncs;
TPairedRatio gOneChangedNotes;
int gUnchangedRequests = -1;

// A body the floor stored reads back as the client's reader reads a body.
void CheckFloorBody(const QString &ANotesFolder) {
  const TNoteBodyRead body = ReadNoteBodyFile(ANotesFolder + TQVBaseAppPath::ObjectShardFolder(1) +
                                              QStringLiteral("1.db"));
  if (!body.Ok || !body.Text.startsWith(QStringLiteral("<h1>"))) {
    std::fprintf(stderr, "bench_sync: the floor's bodies do not read back\n");
    std::abort();
  }
}

void BM_InitialSync(benchmark::State &state) {
  double syncUser = 0;
  double bareUser = 0;
  int64_t peakKB = 0;
  int bareRequests = 0;
  int syncRequests = 0;
  for (auto _ : state) {
    gInitialSyncs.TimeCostPair(
        [&] {
          auto client = std::make_unique<Client>();
          Control("DELETE", QStringLiteral("/control/log"));
          ResetPeakRss();
          const int64_t before = PeakRssKB();
          const TCost cost = CostWithUser([&] { client->Sync(); }, syncUser);
          peakKB = std::max(peakKB, PeakRssKB() - before);
          syncRequests = LoggedRequests();
          if (client->Store->Notes()->NoteCount() < kNotes)
            std::abort();
          return cost;
        },
        [&] {
          const QString notes =
              qvtest::makeTempDir(QStringLiteral("floor")) + QStringLiteral("/Notes/");
          const TCost cost = CostWithUser(
              [&] { bareRequests = BareInitialSync(notes, gService->FloorLog); }, bareUser);
          CheckFloorBody(notes);
          return cost;
        });
  }
  state.counters["bare_requests"] = bareRequests;
  state.counters["requests"] = syncRequests;
  const double n = double(state.iterations());
  state.counters["peak_MB"] = double(peakKB) / 1024;
  state.counters["sync_user_ms"] = 1000 * syncUser / n;
  state.counters["bare_user_ms"] = 1000 * bareUser / n;
}

// A client that has synced the whole account, shared by the later runs.
std::unique_ptr<Client> gSynced;

Client &SyncedClient() {
  if (!gSynced) {
    gSynced = std::make_unique<Client>();
    gSynced->Sync();
  }
  return *gSynced;
}

void ChangeOneNote(BareHandle &ABare) {
  const QString &version = gService->ChangedVersion;
  const QJsonObject reply = ABare.Post(
      QStringLiteral("/v1.2/note/") + gService->ChangedID + VersionQuery(version),
      {{"title", "changed"},
       {"content",
        QStringLiteral("<p>changed at %1</p>").arg(Clock::now().time_since_epoch().count())}},
      VersionTag(version).toUtf8());
  gService->ChangedVersion = reply.value(u"version").toString();
  if (gService->ChangedVersion.isEmpty())
    std::abort();
}

// The seconds of each step of the floor of a run that brings one changed
// note, kept to show where the floor's time goes.
struct TFloorSteps {
  std::vector<double> Stamp, List, Note, Write;
};
TFloorSteps gFloorSteps;

// AData made durable as AFolder/body, as the store replaces a body: a new file
// written and synced, renamed over the old one, the folder synced.
void DurableReplace(const QString &AFolder, QByteArrayView AData) {
  const QByteArray target = (AFolder + QStringLiteral("/body")).toLocal8Bit();
  const QByteArray fresh = target + ".new";
  const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, AData.data(), size_t(AData.size())) != AData.size() ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(fresh.constData(), target.constData()) != 0)
    std::abort();
  const int folder = ::open(AFolder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::fsync(folder) != 0 || ::close(folder) != 0)
    std::abort();
}

// The floor of a run that brings one changed note: its dependent steps, each
// done bare, one after another on one warm connection: the stamp, the list
// read with each entry's id and version (what tells a change), the note read,
// and its body stored (its MD5, the container's deflate, one durable write)
// and logged.
double BareOneChangedNote(BareHandle &ABare, TBareNoteBodies &ABodies, const QString &AFolder) {
  double stamp = 0, list = 0, note = 0, write = 0;
  stamp = WallSeconds([&] { ABare.Get(QStringLiteral("/v2/Meta/GetLastUpdateTime?r=1")); });
  list = WallSeconds([&] {
    const QJsonArray entries =
        QJsonDocument::fromJson(ABare.Get(kMetadataPath)).object().value(u"metadata").toArray();
    qsizetype versions = 0;
    for (const QJsonValue &entry : entries) {
      const QJsonObject fields = entry.toObject();
      versions += fields.value(u"id").toString().size() > 0 &&
                  fields.value(u"version").toString().size() > 0;
    }
    if (versions < kNotes)
      std::abort();
  });
  QJsonObject changed;
  note = WallSeconds([&] {
    changed = QJsonDocument::fromJson(ABare.Get(QStringLiteral("/v2/notes/") + gService->ChangedID +
                                                QStringLiteral("?r=1")))
                  .array()
                  .first()
                  .toObject();
  });
  write = WallSeconds([&] {
    DurableReplace(AFolder, ABodies.Image(changed.value(u"content").toString()));
    ABodies.Log("Download Update Note:", changed.value(u"id").toString(),
                changed.value(u"title").toString());
  });
  gFloorSteps.Stamp.push_back(stamp);
  gFloorSteps.List.push_back(list);
  gFloorSteps.Note.push_back(note);
  gFloorSteps.Write.push_back(write);
  return stamp + list + note + write;
}

void BM_OneChangedNote(benchmark::State &state) {
  Client &client = SyncedClient();
  BareHandle bare;
  const QString folder = qvtest::makeTempDir(QStringLiteral("floor"));
  TBareNoteBodies bodies(folder + QStringLiteral("/Notes/"), gService->FloorLog);
  // The floor's connection and buffer are warm, as the engine's are.
  BareOneChangedNote(bare, bodies, folder);
  gFloorSteps = {};
  for (auto _ : state) {
    ChangeOneNote(bare);
    gOneChangedNotes.TimeCostPair(
        [&] { return CostOf([&] { client.Sync(); }); },
        [&] { return CostOf([&] { BareOneChangedNote(bare, bodies, folder); }); });
  }
}

// A control request to the service; its reply.
QByteArray Control(const char *AMethod, const QString &APath) {
  BareHandle control;
  const QByteArray token = "X-Control-Token: " + gService->Process.controlToken().toUtf8();
  curl_slist *headers = curl_slist_append(nullptr, token.constData());
  const QByteArray url = QStringLiteral("http://127.0.0.1:%1%2")
                             .arg(gService->Process.controlPort())
                             .arg(APath)
                             .toUtf8();
  curl_easy_setopt(control.Curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(control.Curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(control.Curl, CURLOPT_CUSTOMREQUEST, AMethod);
  const CURLcode code = curl_easy_perform(control.Curl);
  curl_slist_free_all(headers);
  if (code != CURLE_OK)
    std::abort();
  return control.Body;
}

// The requests the service logged since the log was last cleared.
// The requests since the log was last emptied: the newest entry's number,
// since the log keeps only the last 1,000 entries but numbers every request.
int LoggedRequests() {
  const QJsonDocument doc = QJsonDocument::fromJson(Control("GET", QStringLiteral("/control/log")));
  const QJsonArray entries = doc.isArray() ? doc.array() : doc.object().value(u"entries").toArray();
  return entries.isEmpty() ? 0 : entries.last().toObject().value(u"seq").toInt();
}

// The reads of the list, each of a reply after one more change, with the
// last read kept and without it; the same up to the removal check.
TPairedRatio gListReads;
TPairedRatio gListChecks;

void BM_ListRead(benchmark::State &state) {
  BareHandle bare;
  QByteArray replies[2];
  replies[0] = bare.Get(kMetadataPath);
  ChangeOneNote(bare);
  replies[1] = bare.Get(kMetadataPath);
  TMetadataBuffers kept;
  TMetadataBuffers alone;
  size_t next = 0;
  auto read = [&](TMetadataBuffers &ABuffers, const QByteArray &AReply) {
    ABuffers.Reply = AReply;
    ABuffers.Reply.detach();
    if (&ABuffers == &alone)
      ABuffers.Last.Read = 0;
    return WallSeconds([&] {
      if (!ParseRemoteMetadata(ABuffers.Reply, gService->UserID, true, ABuffers))
        std::abort();
    });
  };
  read(kept, replies[1]);
  read(alone, replies[1]);
  for (auto _ : state) {
    const QByteArray &reply = replies[next++ % 2];
    gListReads.TimePair([&] { return read(kept, reply); }, [&] { return read(alone, reply); });
  }
  state.counters["kept_ms"] = 1000 * gListReads.MedianProductSeconds();
  state.counters["alone_ms"] = 1000 * gListReads.MedianFloorSeconds();
  // Up to the removal check, with the synced client's notes loaded as a run
  // loads them (beside the read, so outside the time).
  Client &client = SyncedClient();
  TLocalNoteLookup::TBuffers keptLookup;
  TLocalNoteLookup::TBuffers aloneLookup;
  auto check = [&](TMetadataBuffers &ABuffers, TLocalNoteLookup::TBuffers &ALookup,
                   const QByteArray &AReply) {
    ABuffers.Reply = AReply;
    ABuffers.Reply.detach();
    const bool keep = &ABuffers == &kept;
    if (!keep)
      ABuffers.Last.Read = 0;
    TLocalNoteLookup lookup(&ALookup);
    std::vector<PRT_Note> minted;
    lookup.Load(*client.Store->Notes(), minted);
    return WallSeconds([&] {
      const auto metadata = ParseRemoteMetadata(ABuffers.Reply, gService->UserID, true, ABuffers);
      if (!metadata)
        std::abort();
      const TRemoteNoteIndex index(metadata->Notes);
      int32_t synced = 0;
      TFoundPlaces found;
      CountGoneFromService(lookup, index, synced, &found, keep ? &metadata->Change : nullptr);
      lookup.KeepFound(found, metadata->Change.Read);
      benchmark::DoNotOptimize(found.data());
    });
  };
  for (int i = 0; i < 200; ++i) {
    const QByteArray &reply = replies[next++ % 2];
    gListChecks.TimePair([&] { return check(kept, keptLookup, reply); },
                         [&] { return check(alone, aloneLookup, reply); });
  }
}

// The read of one note reply (five notes, as a first run asks for them)
// as a work thread makes it: the reply's JSON, then each note's fields.
std::vector<double> gReplyParses;
std::vector<double> gReplyFields;

void BM_NoteReplyRead(benchmark::State &state) {
  BareHandle bare;
  const QJsonArray notes =
      QJsonDocument::fromJson(bare.Get(kMetadataPath)).object().value(u"metadata").toArray();
  QStringList ids;
  for (qsizetype i = 0; i < kNotesPerDownload && i < notes.size(); ++i)
    ids << notes.at(i).toObject().value(u"id").toString();
  const QByteArray reply =
      bare.Get(QStringLiteral("/v2/notes/") + ids.join(u',') + QStringLiteral("?r=1"));
  for (auto _ : state) {
    QJsonValue parsed;
    gReplyParses.push_back(WallSeconds([&] { parsed = ParseUtf8JsonReply(reply); }));
    gReplyFields.push_back(WallSeconds([&] {
      for (const QJsonValue &note : parsed.toArray()) {
        TRemoteNoteInfo remote;
        if (!ReadRemoteNote(remote, note))
          std::abort();
        benchmark::DoNotOptimize(remote.Content.constData());
      }
    }));
  }
}

void BM_Unchanged(benchmark::State &state) {
  Client &client = SyncedClient();
  client.Sync(); // the run after a change reads the stamp it left
  int requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Control("DELETE", QStringLiteral("/control/log"));
    state.ResumeTiming();
    client.Sync();
    state.PauseTiming();
    requests = LoggedRequests();
    state.ResumeTiming();
  }
  state.counters["requests"] = requests;
  gUnchangedRequests = requests;
}

BENCHMARK(BM_InitialSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OneChangedNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_Unchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ListRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_NoteReplyRead)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

bool StartService() {
  if (!gService->Process.start(QStringLiteral(NOTESERVICE_PATH), {QStringLiteral("--memory")},
                               gService->Dir.filePath(QStringLiteral("d"))))
    return false;
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.ApiProto = QStringLiteral("https://");
  endpoints.SyncSite = endpoints.PassportSite = endpoints.FilesSite = endpoints.MainSite =
      gService->Process.hostPort();
  endpoints.CAFile = gService->Process.caFile();
  gService->Net = std::make_unique<TQVBaseNet>(&gService->App);
  gService->Net->SetEndpoints(endpoints);
  gService->App.BaseAppData().Network = gService->Net.get();
  gService->Base = QStringLiteral("https://") + gService->Process.hostPort();
  return true;
}

// Registers the account and fills it with the notes.
bool PrepareData() {
  THttpSession session(&gService->App);
  QJsonValue reply;
  session.PostJson(gService->Base +
                       QStringLiteral("/service/register?type=email&username=bench&password=pw"),
                   QJsonObject(), reply);
  gService->Token = reply.toObject().value(u"token").toString();
  gService->UserID = reply.toObject().value(u"userId").toVariant().toLongLong();
  if (gService->Token.isEmpty())
    return false;
  BareHandle bare;
  const QString paragraph = QStringLiteral("<p>%1</p>").arg(QString(120, u'x'));
  for (int i = 0; i < kNotes; ++i) {
    const QJsonObject note =
        bare.Post(QStringLiteral("/v2/note"),
                  {{"title", QStringLiteral("note %1").arg(i)},
                   {"content", QStringLiteral("<h1>%1</h1>").arg(i) + paragraph.repeated(31)}});
    if (i == 0) {
      gService->ChangedID = note.value(u"id").toString();
      gService->ChangedVersion = note.value(u"version").toString();
    }
  }
  return !gService->ChangedID.isEmpty();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  QTemporaryDir root;
  qvtest::setRootDir(root.path());
  qvplatform::UiDispatcher dispatcher;
  Service service;
  gService = &service;
  // The client writes its log as it syncs (a line per downloaded note among
  // them); the runs do too, into a daily file of the client's format.
  DefaultLogFile().SetFileName(root.filePath(QStringLiteral("quivet.log")));
  service.FloorLog =
      ::open(QFile::encodeName(root.filePath(QStringLiteral("floor.log"))).constData(),
             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (service.FloorLog < 0 || !StartService() || !PrepareData()) {
    std::fprintf(stderr, "bench_sync: the note service could not be prepared\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  gInitialSyncs.Print("InitialSync", 1.5);
  gOneChangedNotes.Print("OneChangedNote", 1.5);
  if (!gFloorSteps.Stamp.empty())
    std::printf("%-28s floor steps (median ms): stamp %.2f, list %.2f, note %.2f, write %.2f\n",
                "OneChangedNote", 1000 * MedianOf(gFloorSteps.Stamp),
                1000 * MedianOf(gFloorSteps.List), 1000 * MedianOf(gFloorSteps.Note),
                1000 * MedianOf(gFloorSteps.Write));
  if (!gListReads.Empty())
    std::printf("%-28s kept/alone median %.3f (%.3f ms against %.3f)\n", "ListRead",
                gListReads.Median(), 1000 * gListReads.MedianProductSeconds(),
                1000 * gListReads.MedianFloorSeconds());
  if (!gListChecks.Empty())
    std::printf("%-28s kept/alone median %.3f (%.3f ms against %.3f)\n", "ListRead+index+check",
                gListChecks.Median(), 1000 * gListChecks.MedianProductSeconds(),
                1000 * gListChecks.MedianFloorSeconds());
  if (!gReplyParses.empty())
    std::printf("%-28s median %.1f us a reply (%.1f parsing, %.1f reading the fields), "
                "%.0f ms for a first run's %d replies\n",
                "NoteReplyRead", 1e6 * (MedianOf(gReplyParses) + MedianOf(gReplyFields)),
                1e6 * MedianOf(gReplyParses), 1e6 * MedianOf(gReplyFields),
                1e3 * (MedianOf(gReplyParses) + MedianOf(gReplyFields)) * kNotes /
                    kNotesPerDownload,
                kNotes / kNotesPerDownload);
  if (gUnchangedRequests >= 0)
    std::printf("%-28s requests = %d (budget 1): %s\n", "Unchanged", gUnchangedRequests,
                gUnchangedRequests <= 1 ? "within" : "OVER");
  gSynced.reset();
  ::close(service.FloorLog);
  gService = nullptr;
  return 0;
}
