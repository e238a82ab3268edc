// Cost of the local note service's metadata answer.
//
// An account of 20,000 notes (and its two default categories) in a service
// with its state in a file, serving HTTPS in this process.  Each iteration
// times, one right after the other so that both meet the same machine load:
//
//   bare      the SQL the answer needs, on a connection of its own to the
//             same file: every category row and the id and version of every
//             note, stepped through with each column read
//   request   the whole GET /v1.2/metadata-and-note-categories through a
//             kept-alive libcurl handle over HTTPS with certificate checks
//             on, the body received
//
// The iteration time is the request's.  Every iteration gives the ratio of
// its request to its bare query; a repetition reports the median of those
// (one stalled iteration on a shared machine moves a mean, not a median),
// and the run ends with the median of the repetitions and their spread.
// Budget: ratio under 2.  On a loaded machine the wall times mostly measure
// how soon the threads of a request get a core, so the counters also give
// CPU-time ratios: the request's (client and service threads together) and
// the service's alone, each over the bare query's thread.
#include "benchmarkoptions.h"
#include "noteservice.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kNotes = 20000;

using Clock = std::chrono::steady_clock;

// CPU time of every thread of this process, or of the calling thread.
Clock::duration cpuTime(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}
Clock::duration processCpu() {
  return cpuTime(CLOCK_PROCESS_CPUTIME_ID);
}
Clock::duration threadCpu() {
  return cpuTime(CLOCK_THREAD_CPUTIME_ID);
}

struct Fixture {
  QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/bench_noteservice-XXXXXX")};
  std::unique_ptr<noteservice::NoteService> service;
  int64_t userId = 0;
  std::string token;

  Fixture() {
    noteservice::keepFreedMemory(); // as the program does
    noteservice::Options options;
    options.dataDir = dir.path();
    service = std::make_unique<noteservice::NoteService>(options);
    QString error;
    if (!service->start(error))
      std::abort();
    const std::optional<noteservice::Account> account =
        service->store().createAccount(QStringLiteral("bench@example.org"), QStringLiteral("pw"));
    if (!account)
      std::abort();
    userId = account->id;
    token = service->store().issueToken(userId).toStdString();
    for (int i = 0; i < kNotes; ++i) {
      const QJsonObject note{{"title", QStringLiteral("note %1").arg(i)},
                             {"content", QStringLiteral("<p>body %1</p>").arg(i)}};
      if (service->store().createNote(userId, note).outcome != noteservice::Outcome::Ok)
        std::abort();
    }
  }
};

// The bare query on its own read-only connection.
class BareQuery {
public:
  BareQuery(const QString &file, int64_t userId) : m_userId(userId) {
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db,
                           "SELECT id, version, object FROM categories WHERE user_id = ? "
                           "ORDER BY id",
                           -1, &m_categories, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db, "SELECT id, version FROM notes WHERE user_id = ? ORDER BY id", -1,
                           &m_notes, nullptr) != SQLITE_OK)
      std::abort();
  }
  ~BareQuery() {
    sqlite3_finalize(m_categories);
    sqlite3_finalize(m_notes);
    sqlite3_close(m_db);
  }

  // The bytes of every column read.
  size_t run() {
    size_t bytes = 0;
    for (sqlite3_stmt *s : {m_categories, m_notes}) {
      sqlite3_bind_int64(s, 1, m_userId);
      while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(s); ++c)
          bytes += sqlite3_column_text(s, c) ? size_t(sqlite3_column_bytes(s, c)) : 0;
      sqlite3_reset(s);
    }
    return bytes;
  }

private:
  sqlite3 *m_db = nullptr;
  sqlite3_stmt *m_categories = nullptr;
  sqlite3_stmt *m_notes = nullptr;
  int64_t m_userId;
};

// A kept-alive libcurl handle, set up as the client's session sets up its
// own: TLS checks on with the service's CA file, TCP_NODELAY (libcurl's
// default), the body gathered into one string.
class CurlClient {
public:
  CurlClient(const std::string &url, const std::string &caFile, const std::string &token)
      : m_curl(curl_easy_init()),
        m_headers(curl_slist_append(nullptr, ("Authorization:" + token).c_str())) {
    if (!m_curl || !m_headers)
      std::abort();
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlClient::write);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
  }
  ~CurlClient() {
    curl_slist_free_all(m_headers);
    curl_easy_cleanup(m_curl);
  }

  // The body of one GET; aborts on any failure.
  const std::string &get() {
    m_body.clear();
    long status = 0;
    if (curl_easy_perform(m_curl) != CURLE_OK ||
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
      std::abort();
    return m_body;
  }

private:
  static size_t write(char *data, size_t size, size_t count, void *body) {
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
  }

  CURL *m_curl;
  curl_slist *m_headers;
  std::string m_body;
};

// The median of the values; they are reordered.
double median(std::vector<double> &values) {
  if (values.empty())
    return 0;
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// One iteration's figures, each request's over its bare query's.
struct Ratios {
  std::vector<double> wall, cpu, serverCpu;
  // bareCpu and clientCpu are this thread's; serviceCpu is that of every
  // other thread over the whole iteration, so that the service's work after
  // its answer left (ending the read, the next keep-alive wait) counts for
  // the request and never for the bare query that runs meanwhile.
  void add(Clock::duration bare, Clock::duration request, Clock::duration bareCpu,
           Clock::duration clientCpu, Clock::duration serviceCpu) {
    const auto over = [](Clock::duration a, Clock::duration b) {
      return std::chrono::duration<double>(a) / std::chrono::duration<double>(b);
    };
    wall.push_back(over(request, bare));
    cpu.push_back(over(clientCpu + serviceCpu, bareCpu));
    serverCpu.push_back(over(serviceCpu, bareCpu));
  }
};

void BM_MetadataRequestAgainstBareQuery(benchmark::State &state) {
  static Fixture f;
  BareQuery bare(f.dir.path() + QStringLiteral("/noteservice.db"), f.userId);
  CurlClient client(f.service->baseUrl().toStdString() +
                        "/v1.2/metadata-and-note-categories?r=1&m=a",
                    f.service->caFile().toStdString(), f.token);

  Ratios ratios;
  std::vector<double> bareMs, requestMs;
  size_t bytes = 0;
  for (auto _ : state) {
    const Clock::duration c0 = processCpu(), m0 = threadCpu();
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(bare.run());
    const Clock::time_point t1 = Clock::now();
    const Clock::duration m1 = threadCpu();
    bytes = client.get().size();
    const Clock::time_point t2 = Clock::now();
    const Clock::duration c2 = processCpu(), m2 = threadCpu();
    ratios.add(t1 - t0, t2 - t1, m1 - m0, m2 - m1, (c2 - c0) - (m2 - m0));
    bareMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    requestMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["bare_ms"] = median(bareMs);
  state.counters["request_ms"] = median(requestMs);
  state.counters["ratio"] = median(ratios.wall);
  state.counters["cpu_ratio"] = median(ratios.cpu);
  state.counters["server_cpu_ratio"] = median(ratios.serverCpu);
  state.counters["body_bytes"] = double(bytes);
}

// Collects each repetition's figures for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration)
        continue;
      for (const char *name : {"ratio", "cpu_ratio", "server_cpu_ratio"})
        figures[name].push_back(run.counters.at(name));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> figures;
};

void printSummary(SummaryReporter &reporter) {
  for (auto &[name, values] : reporter.figures) {
    if (values.empty())
      continue;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-16s median of %zu repetitions %.2f (%.2f-%.2f)\n", name.c_str(), values.size(),
                median(values), *low, *high);
  }
  std::vector<double> &wall = reporter.figures["ratio"];
  if (!wall.empty()) {
    const double ratio = median(wall);
    std::printf("metadata request / bare query = %.2f (budget under 2): %s\n", ratio,
                ratio < 2 ? "within" : "OVER");
  }
}

} // namespace

BENCHMARK(BM_MetadataRequestAgainstBareQuery)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

int main(int argc, char **argv) {
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  return 0;
}
