// Every program answers -h, --help and --version on standard output and
// ends, before it would make a window, open a data folder or look for a
// running copy: run here with no display to connect to, so a program that
// went on to make its window would fail instead of answering.  The programs
// whose arguments are all options of their own refuse one they do not know,
// without acting on it.
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Program {
  const char *Name;
  const char *Path;
};

const Program kPrograms[] = {
    {"quivet", QUIVET_PATH},       {"quivetpad", QUIVETPAD_PATH},
    {"QVFinder", QVFINDER_PATH},   {"noteservice", NOTESERVICE_PATH},
    {"qvaccount", QVACCOUNT_PATH}, {"qvthemeart", QVTHEMEART_PATH},
};

struct Answer {
  int Exit = -1;
  QString Out;
  QString Err;
};

// Runs the program in AWorkDir, where a program that took an option for a
// file name would leave it.
Answer RunWith(const char *APath, const QStringList &AArguments, const QString &AWorkDir) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(AWorkDir);
  process.start(QString::fromUtf8(APath), AArguments);
  Answer answer;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return answer;
  }
  if (process.exitStatus() == QProcess::NormalExit)
    answer.Exit = process.exitCode();
  answer.Out = QString::fromUtf8(process.readAllStandardOutput());
  answer.Err = QString::fromUtf8(process.readAllStandardError());
  return answer;
}

TEST(InfoOptions, EveryProgramAnswersHelpAndVersionAndEnds) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  for (const Program &program : kPrograms) {
    const QString name = QString::fromLatin1(program.Name);
    for (const QString &option : {QStringLiteral("-h"), QStringLiteral("--help")}) {
      SCOPED_TRACE(std::string(program.Name) + " " + option.toStdString());
      const Answer help = RunWith(program.Path, {option}, work.path());
      EXPECT_EQ(help.Exit, 0);
      const QStringList firstLine = help.Out.section(u'\n', 0, 0).split(u' ');
      EXPECT_EQ(firstLine.value(0), QStringLiteral("usage:"));
      EXPECT_EQ(firstLine.value(1), name) << help.Out.toStdString();
      EXPECT_TRUE(help.Out.contains(QStringLiteral("--version"))) << help.Out.toStdString();
    }
    SCOPED_TRACE(program.Name);
    const Answer version = RunWith(program.Path, {QStringLiteral("--version")}, work.path());
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, name + QStringLiteral(" " QV_PRODUCT_VERSION "\n"));
  }
  EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(InfoOptions, ProgramsOfOptionsRefuseAnUnknownOne) {
  struct Case {
    const char *Name;
    const char *Path;
    QStringList Arguments;
  };
  const Case cases[] = {
      {"noteservice",
       NOTESERVICE_PATH,
       {QStringLiteral("--data"), QStringLiteral("d"), QStringLiteral("--bogus")}},
      {"qvaccount", QVACCOUNT_PATH, {QStringLiteral("--bogus"), QStringLiteral("status")}},
      {"qvthemeart", QVTHEMEART_PATH, {QStringLiteral("--bogus")}},
      {"qvthemeart", QVTHEMEART_PATH, {QStringLiteral("-x")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Arguments.join(u' ').toStdString());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const Answer answer = RunWith(c.Path, c.Arguments, work.path());
    EXPECT_EQ(answer.Exit, 2);
    EXPECT_TRUE(answer.Err.contains(QStringLiteral("usage: ") + QString::fromLatin1(c.Name)))
        << answer.Err.toStdString();
    EXPECT_TRUE(answer.Out.isEmpty()) << answer.Out.toStdString();
    EXPECT_TRUE(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  }
}

} // namespace
