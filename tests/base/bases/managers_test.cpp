// Manager bases: export task chains, template lookup by generator, and the
// account managers made through the registered factories.
#include "testenv.h"

#include "base/bases/tbasenotetemplate.h"
#include "base/bases/tqvbaseappupdatemgr.h"
#include "base/bases/tqvbaseexportmgr.h"
#include "base/bases/tqvbaseimportmgr.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves only this helper, not the calling test, which would carry on without the
// file. The QFile destructor closes the file on return, so it is complete before any lookup.
void WriteFile(const QString &APath) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(APath).absolutePath()));
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[template]\n");
}

} // namespace

// Every field gets a non-default value first, so a reset field and a kept one can be told apart
// afterwards.
TEST(UpdateInfo, ClearKeepsTheUsersChoices) {
  TUpdateInfo info;
  info.IsHasUpdate = info.IsAutoDownloadUpdate = info.IsAutoInstallUpdate = true;
  info.IsCancelDownloadUpdate = true;
  info.UpdateStep = info.UpdateUIStep = up_update_downloading;
  info.progressMax = 100;
  info.progress = 50;
  info.downloadUrl = info.redirect = info.version = QStringLiteral("x");
  info.newFeatures = info.LastLocation = QStringLiteral("y");
  ClearUpdateInfo(info);
  EXPECT_FALSE(info.IsHasUpdate);
  EXPECT_EQ(info.UpdateStep, up_check_none);
  // One sum checks both fields: 100 + 50 before the call, 0 once both are cleared.
  EXPECT_EQ(info.progressMax + info.progress, 0);
  // The joined text is empty only if each of the five strings is.
  EXPECT_TRUE(
      (info.downloadUrl + info.redirect + info.version + info.newFeatures + info.LastLocation)
          .isEmpty());
  EXPECT_TRUE(info.IsAutoDownloadUpdate);
  EXPECT_TRUE(info.IsAutoInstallUpdate);
  EXPECT_TRUE(info.IsCancelDownloadUpdate);
  // The two step fields part ways here: UpdateStep returns to up_check_none, while UpdateUIStep
  // keeps the downloading step.
  EXPECT_EQ(info.UpdateUIStep, up_update_downloading);
}

TEST(ExportTask, NodesAreChainedInOrderAndFreedByClear) {
  TExportTask task;
  task.SuccessCount = 2;
  task.FailCount = 1;
  task.OutputPath = QStringLiteral("/out");
  // Each call appends a node at the tail and returns it. The task owns the nodes, so these three
  // pointers are dead once ClearExportTask has run.
  PExportTaskNode first = AddExportTaskNode(task);
  PExportTaskNode second = AddExportTaskNode(task);
  PExportTaskNode third = AddExportTaskNode(task);
  EXPECT_EQ(task.TaskNodeCount, 3);
  EXPECT_EQ(task.FirstTaskNode, first);
  EXPECT_EQ(task.LastTaskNode, third);
  EXPECT_EQ(first->NextSibling, second);
  EXPECT_EQ(third->PrevSibling, second);
  EXPECT_EQ(first->PrevSibling, nullptr);

  ClearExportTask(task); // the sanitizer reports any node left behind
  EXPECT_EQ(task.FirstTaskNode, nullptr);
  EXPECT_EQ(task.LastTaskNode, nullptr);
  EXPECT_EQ(task.TaskNodeCount, 0);
  EXPECT_TRUE(task.OutputPath.isEmpty());
  // The result counts survive clearing, so 2 and 1 can still be read when the nodes and the output
  // path are gone.
  EXPECT_EQ(task.SuccessCount, 2);
  EXPECT_EQ(task.FailCount, 1);
}

TEST(TemplateInfoFile, FolderNamedAfterTheGeneratorWinsOverNestedFolders) {
  const QString root = qvtest::makeTempDir();
  const QString templates = root + QStringLiteral("/AppData/Templates/");
  // The dot in a generator also acts as a folder separator: "a.b" finds a/b/template.cfg as long
  // as no folder is literally named a.b.
  WriteFile(templates + QStringLiteral("a/b/template.cfg"));
  EXPECT_EQ(TemplateInfoFileUnder(root, QStringLiteral("a.b")),
            templates + QStringLiteral("a/b/template.cfg"));
  // Both candidates now exist, and the literal folder name must win.
  WriteFile(templates + QStringLiteral("a.b/template.cfg"));
  EXPECT_EQ(TemplateInfoFileUnder(root, QStringLiteral("a.b")),
            templates + QStringLiteral("a.b/template.cfg"));
  // No match and an empty generator give the same answer, an empty path.
  EXPECT_TRUE(TemplateInfoFileUnder(root, QStringLiteral("c")).isEmpty());
  EXPECT_TRUE(TemplateInfoFileUnder(root, QString()).isEmpty());
}

TEST(TemplateInfoFile, GeneratorsThatWouldLeaveTheTemplatesFolderNameNothing) {
  const QString root = qvtest::makeTempDir();
  // A template file outside the templates folder that a crafted generator
  // could otherwise reach.
  WriteFile(root + QStringLiteral("/AppData/template.cfg"));
  // Two levels are covered: from the templates folder, ".." or "x/../.." would reach the file in
  // AppData, and "../.." would reach this one. Without real files there, an empty result would
  // prove nothing.
  WriteFile(root + QStringLiteral("/template.cfg"));
  for (const char *generator : {"..", ".", "...", "a..", "../..", "x/../..", "..\\..", ".a"})
    EXPECT_TRUE(TemplateInfoFileUnder(root, QString::fromLatin1(generator)).isEmpty()) << generator;
}

namespace {

// The smallest manager a maker can return. Importing does nothing, as the test looks only at
// creation and the stored user.
class FakeImportMgr : public TQVBaseImportMgr {
public:
  using TQVBaseImportMgr::TQVBaseImportMgr;
  void ImportFiles(const QStringList &, PRT_Category, int32_t) override {}
};

} // namespace

TEST(ManagerFactory, AccountManagersComeFromTheRegisteredMaker) {
  // A made-up address, never dereferenced by the test. It is passed through and compared, so the
  // makers and the manager's constructor must not read through it.
  auto *user = reinterpret_cast<TQVBaseQuivetUser *>(0x10);
  // The maker is shared state outside the test, so it is cleared first instead of relying on what
  // ran before. With none registered, the result is null.
  SetImportMgrFactory(nullptr);
  EXPECT_EQ(NewImportMgr(nullptr, user), nullptr);
  // The test registers no export maker, so this holds only while nothing else in the process has
  // done so.
  EXPECT_EQ(NewExportMgr(nullptr, user), nullptr);

  SetImportMgrFactory([](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    return std::make_unique<FakeImportMgr>(App, AUser);
  });
  const std::unique_ptr<TQVBaseImportMgr> manager = NewImportMgr(nullptr, user);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->User(), user);
  // Leaves no maker behind for later tests.
  SetImportMgrFactory(nullptr);
}
