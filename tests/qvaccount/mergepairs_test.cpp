// One note changed on two clients, one field on each: for every pair of
// (field changed on A, field changed on B) among the fields a person
// changes (category, trash, star, title, body, tags, lock, attachments), B
// changes a shared note and syncs, then A changes the same note and syncs.
// Each pair has a note of its own in one account, so every pair goes
// through the same few runs on both clients.
//
// Afterwards A, B and the service hold the same notes, every one synced,
// and no change is lost: a field changed on one side only has that side's
// value; one changed on both sides has A's, the later run's (both stars,
// both trashes, both attachments stand); two changed bodies (an edit, or a
// lock, which rewrites the body) both survive, A's in a conflict copy.
#include "qvaccountfixture.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

enum class TField { Category, Trash, Star, Title, Body, Tags, Lock, Attachments };

constexpr std::array kFields{TField::Category, TField::Trash, TField::Star,
                             TField::Title,    TField::Body,  TField::Tags,
                             TField::Lock,     TField::Attachments};

const char *FieldName(TField AField) {
  constexpr std::array names{"category", "trash", "star", "title",
                             "body",     "tags",  "lock", "attachments"};
  return names[static_cast<size_t>(AField)];
}

// A lock writes the body anew, as cipher text.
bool RewritesBody(TField AField) {
  return AField == TField::Body || AField == TField::Lock;
}


// What the service must hold for a note.
struct TNoteState {
  QString Category = QStringLiteral("Base");
  bool Trashed = false;
  bool Starred = false;
  QString Title;
  QString Body;
  QStringList Tags;
  bool Locked = false;
  QStringList AttachSums;
};

struct TPair {
  TField Here;  // changed on A
  TField There; // changed on B
  QString Title;
  QString Id; // the note's global id
};

class MergePairsTest : public QvAccountTest {
protected:
  void SetUp() override {
    QvAccountTest::SetUp();
    fFiles = qvtest::makeTempDir(QStringLiteral("files"));
    for (const QString &side : {QStringLiteral("here"), QStringLiteral("there")}) {
      const QByteArray bytes = "attached " + side.toUtf8();
      const QString path = fFiles + u'/' + side + QStringLiteral(".txt");
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(bytes);
      fFile[side] = path;
      fFileSum[side] =
          QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    for (TField here : kFields)
      for (TField there : kFields)
        fPairs.push_back({here, there,
                          QStringLiteral("%1-%2").arg(FieldName(here), FieldName(there)), {}});
  }

  static QString Body(const TPair &APair, const QString &ASide) {
    return QStringLiteral("<p>%1 %2</p>").arg(APair.Title, ASide);
  }

  // The command that changes AField of APair's note on ASide ("here" on A,
  // "there" on B).
  QString Change(const TPair &APair, TField AField, const QString &ASide) const {
    const QString &id = APair.Id;
    switch (AField) {
    case TField::Category:
      return QStringLiteral("note-move %1 %2").arg(id, ASide == u"here" ? u"Here" : u"There");
    case TField::Trash:
      return QStringLiteral("note-trash ") + id;
    case TField::Star:
      return QStringLiteral("note-star %1 on").arg(id);
    case TField::Title:
      return QStringLiteral("note-title %1 %2").arg(id, Quoted(APair.Title + u' ' + ASide));
    case TField::Body:
      return QStringLiteral("note-body %1 --body %2").arg(id, Quoted(Body(APair, ASide)));
    case TField::Tags:
      return QStringLiteral("note-tag %1 %2").arg(id, ASide);
    case TField::Lock:
      return QStringLiteral("note-lock %1 pw-%2").arg(id, ASide);
    case TField::Attachments:
      return QStringLiteral("attach-add %1 %2").arg(id, Quoted(fFile.at(ASide)));
    }
    return {};
  }

  void Apply(TNoteState &AState, const TPair &APair, TField AField, const QString &ASide) const {
    switch (AField) {
    case TField::Category:
      AState.Category = ASide == u"here" ? QStringLiteral("Here") : QStringLiteral("There");
      break;
    case TField::Trash:
      AState.Trashed = true;
      break;
    case TField::Star:
      AState.Starred = true;
      break;
    case TField::Title:
      AState.Title = APair.Title + u' ' + ASide;
      break;
    case TField::Body:
      AState.Body = Body(APair, ASide);
      break;
    case TField::Tags:
      AState.Tags = QStringList{ASide};
      break;
    case TField::Lock:
      AState.Locked = true;
      break;
    case TField::Attachments:
      AState.AttachSums << fFileSum.at(ASide);
      AState.AttachSums.sort();
      break;
    }
  }

  TNoteState Base(const TPair &APair) const {
    TNoteState state;
    state.Title = APair.Title;
    state.Body = Body(APair, QStringLiteral("base"));
    return state;
  }

  void ExpectNote(const QJsonObject &ANote, const TNoteState &AWant,
                  const std::map<QString, QString> &ACategoryNames) {
    SCOPED_TRACE(QJsonDocument(ANote).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(ANote[u"title"].toString(), AWant.Title);
    const auto name = ACategoryNames.find(ANote[u"categoryId"].toString());
    EXPECT_EQ(name == ACategoryNames.end() ? QString() : name->second, AWant.Category);
    EXPECT_EQ(ANote[u"deleted"].toBool(), AWant.Trashed);
    EXPECT_EQ(ANote[u"importance"].toInt() > 0, AWant.Starred);
    QStringList tags;
    for (const QJsonValue &tag : ANote[u"tags"].toArray())
      tags << tag.toString();
    EXPECT_EQ(tags, AWant.Tags);
    EXPECT_EQ(ANote[u"encrypted"].toBool(), AWant.Locked);
    if (!AWant.Locked) {
      EXPECT_EQ(ANote[u"content"].toString(), AWant.Body);
    }
    EXPECT_EQ(Checksums(ANote[u"attachments"].toArray()), AWant.AttachSums);
  }

  QString fFiles;
  std::map<QString, QString> fFile;
  std::map<QString, QString> fFileSum;
  std::vector<TPair> fPairs;
};

TEST_F(MergePairsTest, ChangesOfOneNoteOnTwoClientsAllStand) {
  QStringList lines{QStringLiteral("category-new Base"), QStringLiteral("category-new Here"),
                    QStringLiteral("category-new There")};
  for (const TPair &pair : fPairs)
    lines << QStringLiteral("note-new %1 --category Base --body %2")
                 .arg(pair.Title, Quoted(Body(pair, QStringLiteral("base"))));
  const std::vector<QJsonObject> made = RunAll(*A, lines << QStringLiteral("sync"), true);
  ASSERT_EQ(made.size(), fPairs.size() + 4);
  for (size_t i = 0; i < fPairs.size(); ++i)
    fPairs[i].Id = made[i + 3].value(u"note")[u"globalId"].toString();

  QStringList onB{QStringLiteral("sync"), QStringLiteral("wait")};
  QStringList onA;
  for (const TPair &pair : fPairs) {
    onB << Change(pair, pair.There, QStringLiteral("there"));
    onA << Change(pair, pair.Here, QStringLiteral("here"));
  }
  RunAll(*B, onB << QStringLiteral("sync"), true);
  RunAll(*A, onA << QStringLiteral("sync"));
  Converge();
  ExpectAgreement();

  const QJsonObject account = ServiceAccount();
  std::map<QString, QString> categoryNames;
  for (const QJsonValue &category : account[u"categories"].toArray())
    categoryNames[category[u"id"].toString()] = category[u"name"].toString();
  std::map<QString, QJsonObject> byGlobalId;
  std::map<QString, QJsonObject> copies; // by the title they were copied from
  for (const QJsonValue &note : account[u"notes"].toArray()) {
    byGlobalId[note[u"globalId"].toString()] = note.toObject();
    const QString title = note[u"title"].toString();
    if (title.endsWith(kCopyMark))
      copies[title.chopped(kCopyMark.size())] = note.toObject();
  }
  size_t conflicts = 0;
  for (const TPair &pair : fPairs) {
    SCOPED_TRACE(QStringLiteral("changed here: %1, there: %2")
                     .arg(FieldName(pair.Here), FieldName(pair.There))
                     .toStdString());
    ASSERT_TRUE(byGlobalId.count(pair.Id));
    TNoteState want = Base(pair);
    Apply(want, pair, pair.There, QStringLiteral("there"));
    if (RewritesBody(pair.Here) && RewritesBody(pair.There)) {
      // Both bodies stand: the service's in the note, A's in its copy.
      ++conflicts;
      ExpectNote(byGlobalId[pair.Id], want, categoryNames);
      TNoteState copy = Base(pair);
      Apply(copy, pair, pair.Here, QStringLiteral("here"));
      copy.Title += kCopyMark;
      ASSERT_TRUE(copies.count(pair.Title)) << "no conflict copy";
      ExpectNote(copies[pair.Title], copy, categoryNames);
      continue;
    }
    Apply(want, pair, pair.Here, QStringLiteral("here"));
    ExpectNote(byGlobalId[pair.Id], want, categoryNames);
  }
  EXPECT_EQ(copies.size(), conflicts);
  EXPECT_EQ(byGlobalId.size(), fPairs.size() + conflicts);
}

} // namespace
