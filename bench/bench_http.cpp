// Per-request overhead of the HTTP session.
//
// Against the local note service over HTTPS (a real process on a free
// loopback port, its CA trusted through the extra-CA setting), in one
// process and run:
//   - 1,000 small GETs (the account's last-update stamp) through THttpSession
//     and through a bare libcurl handle with the same URL, headers, CA and
//     keep-alive.  Budget: the session within 1.2 times the bare handle.
//   - one 20 MB attachment download into memory, both ways.  Budget: 1.1x.
// The session and the bare handle alternate within each iteration, so the
// load of a shared machine falls on both alike; the ratios are printed after
// the runs.
#include "benchmarkoptions.h"
#include "childprocesses.h"
#include "sync/thttpsession.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kSmallGets = 1000;
constexpr qsizetype kDownloadBytes = 20 * 1024 * 1024;

class BenchApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetLocalMachineID() override { return QStringLiteral("dev-bench"); }
};

struct Service {
  QTemporaryDir Dir;
  QProcess Process;
  QString Host;
  QString CAFile;
  QString Token;
  QString StampUrl;
  QString FileUrl;
  BenchApp App;
  std::unique_ptr<TQVBaseNet> Net;
};

Service *gService = nullptr;

// The bare handle's body goes into the same kind of sink as the session's.
size_t appendTo(char *AData, size_t ASize, size_t ACount, void *AUser) {
  return size_t(static_cast<QBuffer *>(AUser)->write(AData, qint64(ASize * ACount)));
}

// A bare handle as a program that only wants these bytes would set it up.
struct BareHandle {
  CURL *Curl = curl_easy_init();
  curl_slist *Headers = nullptr;
  QByteArray CA = gService->CAFile.toLocal8Bit();
  QBuffer Body;

  BareHandle() {
    Headers = curl_slist_append(Headers, "Accept: */*");
    Headers = curl_slist_append(Headers, "deviceid:dev-bench");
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
  QByteArray Get(const QString &AUrl) {
    Body.close();
    Body.setData(QByteArray());
    Body.open(QIODevice::WriteOnly);
    const QByteArray url = AUrl.toUtf8();
    curl_easy_setopt(Curl, CURLOPT_URL, url.constData());
    if (curl_easy_perform(Curl) != CURLE_OK)
      std::abort();
    return Body.data();
  }
};

std::unique_ptr<THttpSession> NewSession() {
  auto session = std::make_unique<THttpSession>(&gService->App);
  session->ClearHeader();
  session->AddHeader(QStringLiteral("Authorization:") + gService->Token);
  return session;
}

using Clock = std::chrono::steady_clock;

// One round of the same requests through the session and through the bare
// handle.  The two alternate within every iteration (and which goes first
// alternates too), so a change of load on the machine or of the service's
// state falls on both alike; the ratio is of their summed times.
template <typename SessionRound, typename BareRound>
void RunPaired(benchmark::State &state, SessionRound ASession, BareRound ABare) {
  double sessionSeconds = 0;
  double bareSeconds = 0;
  bool sessionFirst = false;
  const auto timed = [](auto &ARound) {
    const Clock::time_point start = Clock::now();
    ARound();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    sessionFirst = !sessionFirst;
    if (sessionFirst) {
      sessionSeconds += timed(ASession);
      bareSeconds += timed(ABare);
    } else {
      bareSeconds += timed(ABare);
      sessionSeconds += timed(ASession);
    }
  }
  const double n = double(state.iterations());
  state.counters["session_ms"] = 1000 * sessionSeconds / n;
  state.counters["bare_ms"] = 1000 * bareSeconds / n;
  state.counters["ratio"] = sessionSeconds / bareSeconds;
}

void BM_SmallGets(benchmark::State &state) {
  auto session = NewSession();
  BareHandle bare;
  RunPaired(
      state,
      [&] {
        for (int i = 0; i < kSmallGets; ++i) {
          if (session->Get(gService->StampUrl).isEmpty())
            std::abort();
        }
      },
      [&] {
        for (int i = 0; i < kSmallGets; ++i) {
          if (bare.Get(gService->StampUrl).isEmpty())
            std::abort();
        }
      });
}

void BM_Download20MB(benchmark::State &state) {
  auto session = NewSession();
  BareHandle bare;
  RunPaired(
      state,
      [&] {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        if (!session->Get(gService->FileUrl, sink) || sink.size() != kDownloadBytes)
          std::abort();
      },
      [&] {
        if (bare.Get(gService->FileUrl).size() != kDownloadBytes)
          std::abort();
      });
}

BENCHMARK(BM_SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_Download20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// Collects each benchmark's ratio for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &ARuns) override {
    for (const Run &run : ARuns)
      Ratios[run.run_name.function_name] = run.counters.at("ratio");
    ConsoleReporter::ReportRuns(ARuns);
  }
  std::map<std::string, double> Ratios;
};

bool StartService() {
  const QString ready = gService->Dir.filePath(QStringLiteral("ready"));
  gService->Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  gService->Process.setStandardOutputFile(QProcess::nullDevice());
  if (!benchchildren::StartChild(
          gService->Process, QStringLiteral(NOTESERVICE_PATH),
          {QStringLiteral("--data"), gService->Dir.filePath(QStringLiteral("d")),
           QStringLiteral("--memory"), QStringLiteral("--ready-file"), ready}))
    return false;
  QString line;
  for (int i = 0; i < 3000 && line.isEmpty(); ++i) {
    QFile file(ready);
    if (file.open(QIODevice::ReadOnly))
      line = QString::fromUtf8(file.readAll()).trimmed();
    else
      QThread::msleep(10);
  }
  static const QRegularExpression form(QStringLiteral(R"( port=(\d+) .*ca-file=(.*)$)"));
  const QRegularExpressionMatch m = form.match(line);
  if (!m.hasMatch())
    return false;
  gService->Host = QStringLiteral("127.0.0.1:") + m.captured(1);
  gService->CAFile = m.captured(2);
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.SyncSite = endpoints.PassportSite = endpoints.FilesSite = endpoints.MainSite =
      gService->Host;
  endpoints.CAFile = gService->CAFile;
  gService->Net = std::make_unique<TQVBaseNet>(&gService->App);
  gService->Net->SetEndpoints(endpoints);
  gService->App.BaseAppData().Network = gService->Net.get();
  return true;
}

// Registers an account, signs in and uploads the 20 MB attachment.
bool PrepareData() {
  const QString base = QStringLiteral("https://") + gService->Host;
  THttpSession session(&gService->App);
  QJsonValue reply;
  session.PostJson(base + QStringLiteral("/service/register?type=email&username=bench&password=pw"),
                   QJsonObject(), reply);
  gService->Token = reply.toObject().value(u"token").toString();
  session.AddHeader(QStringLiteral("Authorization:") + gService->Token);
  session.PostJson(base + QStringLiteral("/v2/note"), QJsonObject{{"title", "bench"}}, reply);
  const QString noteId = reply.toObject().value(u"id").toString();
  QByteArray body =
      "--b\r\nContent-Disposition: form-data; name=\"attachment\"\r\n"
      "Content-Type: text/plain; charset=utf8\r\n\r\n" +
      QJsonDocument(
          QJsonObject{{"noteId", noteId}, {"filename", "big.bin"}, {"type", "attachment"}})
          .toJson(QJsonDocument::Compact) +
      "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"attachment\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
      QByteArray(kDownloadBytes, 'q') + "\r\n--b--\r\n";
  QBuffer request(&body);
  request.open(QIODevice::ReadOnly);
  QBuffer response;
  response.open(QIODevice::WriteOnly);
  session.SetRequestContentType(QStringLiteral("multipart/form-data; boundary=b"));
  session.Post(base + QStringLiteral("/v2/note-attachment?r=1"), request, response);
  gService->FileUrl = QJsonDocument::fromJson(response.data()).object().value(u"url").toString();
  gService->StampUrl = base + QStringLiteral("/v2/Meta/GetLastUpdateTime?r=1");
  return !gService->Token.isEmpty() && !gService->FileUrl.isEmpty();
}

// Downloads each way before timing: the first large transfers of a run (in
// this process and in the service) pay for fresh memory, and without this
// the cost falls on whichever benchmark runs first.
void WarmUp() {
  BareHandle bare;
  auto session = NewSession();
  for (int i = 0; i < 5; ++i) {
    bare.Get(gService->FileUrl);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    session->Get(gService->FileUrl, sink);
  }
}

void PrintRatio(const RatioReporter &AReporter, const char *AName, double ABudget) {
  const double ratio = AReporter.Ratios.at(std::string("BM_") + AName);
  std::printf("%-16s session/bare = %.3f (budget %.1f): %s\n", AName, ratio, ABudget,
              ratio <= ABudget ? "within" : "OVER");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  Service service;
  gService = &service;
  if (!StartService() || !PrepareData()) {
    std::fprintf(stderr, "bench_http: the note service could not be prepared\n");
    return 1;
  }
  WarmUp();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.Ratios.size() == 2) {
    PrintRatio(reporter, "SmallGets", 1.2);
    PrintRatio(reporter, "Download20MB", 1.1);
  }
  service.Process.terminate();
  service.Process.waitForFinished(30000);
  gService = nullptr;
  return 0;
}
