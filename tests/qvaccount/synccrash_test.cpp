// Crash safety of a sync run: client A is killed (SIGKILL) at moments
// chosen from a seed while a run is under way, restarted on the same data
// folder and killed again during that run, then both clients sync until
// nothing changes.  Nothing made before the kills may be lost or doubled.
//
// Each round makes a baseline of notes on A and brings it to B; then B
// edits, moves, trashes, adds notes and an attachment and syncs, and A makes
// its own changes (some to the notes B edited, so A's run holds downloads,
// uploads and conflicts at once).  The test keeps a model of what must hold
// afterwards: every note's last text on each side is on the service exactly
// once, titles, folders, trash marks and attachments are as the last edit
// left them, notes deleted for good stay deleted, and the only extra notes
// are the conflict copies of the notes both sides edited.
//
// A kill point is a fault rule of the service that holds the n-th matching
// request of A's device: A is killed while it is held (the service then
// handles it after the client is gone, as a request that reached it), or
// the request is let go and A is killed a few milliseconds later, in the
// middle of taking its reply, of the next requests or of a file transfer.
// Each round prints its seed and kill points.  The rounds are today's
// round, whose seed is the date (QVTEST_CRASH_SEED runs a printed seed
// again), and a fixed table of the seeds that once failed or take a path
// of their own; a seed that fails joins that table.
#include "qvaccountfixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TRound {
  uint32_t Seed;
  int Notes;      // notes of the baseline
  int AttachSize; // bytes of each attachment made in the round
  int Kills;      // kill points, one per run of A (the last run is never killed)
  bool Today = false;
};

// Today's seed stays out of the test's listed name; the round prints it.
void PrintTo(const TRound &ARound, std::ostream *AOut) {
  if (ARound.Today)
    *AOut << "the date's seed";
  else
    *AOut << "seed " << ARound.Seed;
}

// What the service must hold for one note after the rounds' runs.
struct TExpected {
  QString Title;
  QString Category; // its name
  QStringList Texts;
  QStringList AttachSums;
  bool Trashed = false;
  bool Gone = false;
  bool Conflict = false;
};

const QString kDefaultCategory = QStringLiteral("默认分类");

class SyncCrashTest : public QvAccountTest, public ::testing::WithParamInterface<TRound> {
protected:
  void SetUp() override {
    QvAccountTest::SetUp();
    fRandom.seed(GetParam().Seed);
    fFiles = qvtest::makeTempDir(QStringLiteral("files"));
    // Past the three-minute grace of new notes, B drops at once a note
    // that A deleted for good.
    B->Controls += QStringList{QStringLiteral("--clock-offset"), QStringLiteral("600")};
    std::printf("sync crash round: seed %u%s\n", GetParam().Seed,
                GetParam().Today ? " (QVTEST_CRASH_SEED runs it again)" : "");
  }

  int Pick(int AFrom, int ATo) { return std::uniform_int_distribution<int>(AFrom, ATo)(fRandom); }

  QString Text(const QString &AWhat) {
    return QStringLiteral("<p>r%1 %2 %3</p>").arg(GetParam().Seed).arg(AWhat).arg(++fEdits);
  }

  // A file of the round's size with bytes of its own; its checksum.
  QString MakeFile(QString &AChecksum) {
    QByteArray bytes(GetParam().AttachSize, '\0');
    for (char &byte : bytes)
      byte = char(fRandom());
    return WriteFile(fFiles + QStringLiteral("/f%1.bin").arg(++fEdits), bytes, AChecksum);
  }

  static QString NewNoteLine(const QString &ATitle, const QString &ACategory,
                             const QString &ABody) {
    return QStringLiteral("note-new %1 --category %2 --body %3")
        .arg(Quoted(ATitle), Quoted(ACategory), Quoted(ABody));
  }

  // The baseline: two folders and the round's notes, made on A and sent.
  void MakeBaseline() {
    const QStringList categories{kDefaultCategory, QStringLiteral("Work"), QStringLiteral("Home")};
    QStringList lines{QStringLiteral("category-new Work"), QStringLiteral("category-new Home")};
    std::vector<TExpected> made;
    for (int i = 0; i < GetParam().Notes; ++i) {
      TExpected note;
      note.Title = QStringLiteral("note %1").arg(i);
      note.Category = categories[Pick(0, 2)];
      note.Texts = {Text(QStringLiteral("base"))};
      const QString category =
          note.Category == kDefaultCategory ? QStringLiteral("default") : note.Category;
      lines << NewNoteLine(note.Title, category, note.Texts[0]);
      made.push_back(note);
    }
    const std::vector<QJsonObject> answers = RunAll(*A, lines << QStringLiteral("sync"), true);
    for (size_t i = 0; i < made.size(); ++i) {
      const QString id = answers[i + 2].value(u"note")[u"globalId"].toString();
      fExpect[id] = made[i];
      fIds << id;
    }
    std::shuffle(fIds.begin(), fIds.end(), fRandom);
  }

  // The next baseline note no edit has taken yet.
  QString Take() {
    EXPECT_LT(fNext, fIds.size()) << "the round needs more notes";
    return fIds[fNext++];
  }

  QString EditBody(const QString &AId, const QString &ASide) {
    const QString text = Text(ASide + QStringLiteral(" edit"));
    fExpect[AId].Texts = QStringList{text};
    return QStringLiteral("note-body %1 --body %2").arg(AId, Quoted(text));
  }

  QString Move(const QString &AId) {
    TExpected &note = fExpect[AId];
    note.Category =
        note.Category == QLatin1String("Work") ? QStringLiteral("Home") : QStringLiteral("Work");
    return QStringLiteral("note-move %1 %2").arg(AId, note.Category);
  }

  QString Attach(const QString &AId) {
    QString sum;
    const QString file = MakeFile(sum);
    fExpect[AId].AttachSums << sum;
    return QStringLiteral("attach-add %1 %2").arg(AId, Quoted(file));
  }

  // Lines of one side's workload; new notes are added to the model once
  // their answers give their ids.
  QStringList Workload(const QString &ASide, const std::vector<QString> &AConflicts,
                       std::vector<TExpected> &ANew) {
    QStringList lines;
    for (const QString &id : AConflicts)
      lines << EditBody(id, ASide);
    for (int i = Pick(2, 3); i > 0; --i)
      lines << EditBody(Take(), ASide);
    for (int i = Pick(1, 2); i > 0; --i)
      lines << Move(Take());
    const QString titled = Take();
    fExpect[titled].Title = ASide + QStringLiteral(" title ") + QString::number(++fEdits);
    lines << QStringLiteral("note-title %1 %2").arg(titled, Quoted(fExpect[titled].Title));
    const QString trashed = Take();
    fExpect[trashed].Trashed = true;
    lines << QStringLiteral("note-trash %1").arg(trashed);
    if (ASide == QLatin1String("A")) {
      const QString deleted = Take();
      fExpect[deleted].Gone = true;
      lines << QStringLiteral("note-delete %1").arg(deleted);
    }
    for (int i = Pick(1, 2); i > 0; --i)
      lines << Attach(Take());
    for (int i = Pick(2, 3); i > 0; --i) {
      TExpected note;
      note.Title = ASide + QStringLiteral(" new ") + QString::number(++fEdits);
      note.Category = kDefaultCategory;
      note.Texts = {Text(ASide + QStringLiteral(" new"))};
      lines << NewNoteLine(note.Title, QStringLiteral("default"), note.Texts[0]);
      ANew.push_back(note);
    }
    return lines;
  }

  void AddNew(const std::vector<QJsonObject> &AAnswers, const std::vector<TExpected> &ANew) {
    const size_t first = AAnswers.size() - ANew.size();
    for (size_t i = 0; i < ANew.size(); ++i)
      fExpect[AAnswers[first + i].value(u"note")[u"globalId"].toString()] = ANew[i];
  }

  // B takes the baseline, and its changes reach the service; A's are left
  // in fChangesOnA.
  void MakeChanges() {
    std::vector<QString> conflicts{Take(), Take()};
    for (const QString &id : conflicts)
      fExpect[id].Conflict = true;
    std::vector<TExpected> fromB;
    const QStringList onB = Workload(QStringLiteral("B"), conflicts, fromB);
    const QStringList lines = QStringList{QStringLiteral("sync"), QStringLiteral("wait")} + onB;
    std::vector<QJsonObject> answers =
        RunAll(*B, lines + QStringList{QStringLiteral("sync")}, true);
    answers.pop_back();
    AddNew(answers, fromB);
    std::vector<QString> conflictTexts;
    for (const QString &id : conflicts)
      conflictTexts.push_back(fExpect[id].Texts[0]);
    fChangesOnA = Workload(QStringLiteral("A"), conflicts, fNewOnA);
    for (size_t i = 0; i < conflicts.size(); ++i)
      fExpect[conflicts[i]].Texts << conflictTexts[i];
  }

  // Makes AChanges on A, starts a run, holds the request of the kill point
  // and kills A while it is held (a negative delay) or that many
  // milliseconds after letting it go.  The kill point takes every request
  // of A's device, or the attachment transfers only.  The changes' answers.
  std::vector<QJsonObject> RunAndKill(int AKill, const QStringList &AChanges = {}) {
    const bool transfers = GetParam().AttachSize > 1000000 && AKill == 0;
    const QString path =
        transfers ? QStringLiteral("^/v2/note-attachment$|^/[A-Za-z0-9]+$") : QStringLiteral("^/");
    const int nth = transfers ? Pick(1, 3) : Pick(1, 14);
    const int delayMs = transfers ? Pick(0, 150) : Pick(-1, 1) < 0 ? -1 : Pick(0, 25);
    std::printf("  kill %d: request %d of %s, %d ms after it goes on\n", AKill, nth,
                qPrintable(path), delayMs);
    const int rule =
        sService->AddFault({{"device", "dev-a"}, {"path", path}, {"nth", nth}, {"hang", true}});
    Script script(*A);
    const std::vector<QJsonObject> answers = RunAll(script, AChanges);
    script.Send(QStringLiteral("@s sync"));
    const auto held = [] { return sService->HungCount() > 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!held() && !script.Answered(QStringLiteral("s"), 20))
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the run neither ended nor reached the kill point";
        break;
      }
    if (delayMs >= 0 && held()) {
      sService->Control("POST", QStringLiteral("/control/release?id=%1").arg(rule));
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    if (script.Answered(QStringLiteral("s"), 0))
      std::printf("  the run ended before the kill point\n");
    script.Kill();
    sService->ClearFaults();
    return answers;
  }

  // Service notes by global id, and the names of the account's folders.
  std::map<QString, QJsonObject> ServiceState(std::map<QString, QString> &ACategories) {
    const QJsonObject account = ServiceAccount();
    for (const QJsonValue &category : account[u"categories"].toArray())
      ACategories[category[u"id"].toString()] = category[u"name"].toString();
    std::map<QString, QJsonObject> notes;
    for (const QJsonValue &note : account[u"notes"].toArray())
      notes[note[u"globalId"].toString()] = note.toObject();
    return notes;
  }

  // Every note of the model as the last edit left it; nothing else but
  // one conflict copy per note both sides edited.
  void ExpectModel() {
    std::map<QString, QString> categories;
    const std::map<QString, QJsonObject> service = ServiceState(categories);
    std::map<QString, int> texts;
    int copies = 0;
    for (const auto &[id, note] : service) {
      ++texts[note[u"content"].toString()];
      copies += note[u"title"].toString().endsWith(kCopyMark);
    }
    size_t live = 0;
    int conflicts = 0;
    for (const auto &[id, want] : fExpect) {
      SCOPED_TRACE(want.Title.toStdString() + " " + id.toStdString());
      if (want.Gone) {
        EXPECT_FALSE(service.count(id)) << "deleted for good";
        continue;
      }
      ++live;
      conflicts += want.Conflict;
      for (const QString &text : want.Texts)
        EXPECT_EQ(texts[text], 1) << text.toStdString();
      if (want.Conflict || !service.count(id))
        continue;
      const QJsonObject note = service.at(id);
      EXPECT_EQ(note[u"title"].toString(), want.Title);
      EXPECT_EQ(note[u"deleted"].toBool(), want.Trashed);
      if (!want.Trashed) { // the trash is no folder
        EXPECT_EQ(categories[note[u"categoryId"].toString()], want.Category);
      }
      QStringList sums = want.AttachSums;
      sums.sort();
      EXPECT_EQ(Checksums(note[u"attachments"].toArray()), sums);
    }
    EXPECT_EQ(copies, conflicts);
    EXPECT_EQ(service.size(), live + size_t(conflicts));
  }

  // No file of a killed writer is left once the store was opened again.
  void ExpectNoLeftovers(const QString &AFolder) {
    static const QRegularExpression killed(QStringLiteral("\\.[A-Za-z0-9]{6}\\.tmp$|-rekey-"));
    QDirIterator files(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString file = files.next();
      EXPECT_FALSE(killed.match(file).hasMatch()) << file.toStdString();
    }
  }

  std::mt19937 fRandom;
  QString fFiles;
  int fEdits = 0;
  std::map<QString, TExpected> fExpect; // by global id
  QStringList fIds;                     // the baseline's notes, shuffled
  qsizetype fNext = 0;
  QStringList fChangesOnA;
  std::vector<TExpected> fNewOnA;
};

TEST_P(SyncCrashTest, AKilledRunConvergesWithNoEditLostAndNoNoteDoubled) {
  MakeBaseline();
  MakeChanges();
  AddNew(RunAndKill(0, fChangesOnA), fNewOnA);
  for (int kill = 1; kill < GetParam().Kills; ++kill)
    RunAndKill(kill);
  Converge();
  ExpectAgreement();
  ExpectModel();
  ExpectNoLeftovers(A->Data());
}

// Fixed rounds: kills during the attachment transfers of large files.
const TRound kFixedRounds[] = {
    {8803, 22, 3000000, 3},
};

// Today's round: its seed is the UTC date (as 20261215), so each day tries
// other kill points; the round's shape follows from the seed too.
TRound TodaysRound() {
  uint32_t seed =
      QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyyMMdd")).toUInt();
  const QByteArray given = qgetenv("QVTEST_CRASH_SEED");
  if (!given.isEmpty())
    seed = given.toUInt();
  const int sizes[] = {20000, 40000, 60000};
  return {seed, 22 + int(seed % 3), sizes[seed / 3 % 3], 2 + int(seed / 9 % 2), true};
}

INSTANTIATE_TEST_SUITE_P(Fixed, SyncCrashTest, ::testing::ValuesIn(kFixedRounds),
                         [](const ::testing::TestParamInfo<TRound> &AInfo) {
                           return "Seed" + std::to_string(AInfo.param.Seed);
                         });
// Named without its seed, so the name a test run finds stays the same.
INSTANTIATE_TEST_SUITE_P(Today, SyncCrashTest, ::testing::Values(TodaysRound()),
                         [](const ::testing::TestParamInfo<TRound> &) { return "DateSeed"; });

} // namespace
