// Every program answers --help and --version on standard output and ends,
// before it would make a window, open a data folder or look for a running
// copy: run here with no display to connect to, so a program that went on
// to make its window would fail instead of answering.
#include "testenv.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Program {
  const char *Name;
  const char *Path;
};

const Program kPrograms[] = {
    {"quivet", QUIVET_PATH},           {"quivetpad", QUIVETPAD_PATH}, {"QVFinder", QVFINDER_PATH},
    {"noteservice", NOTESERVICE_PATH}, {"qvaccount", QVACCOUNT_PATH},
};

struct Answer {
  int Exit = -1;
  QString Out;
};

Answer RunWith(const Program &AProgram, const QString &AOption) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  process.setProcessEnvironment(env);
  process.start(QString::fromUtf8(AProgram.Path), {AOption});
  Answer answer;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return answer;
  }
  if (process.exitStatus() == QProcess::NormalExit)
    answer.Exit = process.exitCode();
  answer.Out = QString::fromUtf8(process.readAllStandardOutput());
  return answer;
}

TEST(InfoOptions, EveryProgramAnswersHelpAndVersionAndEnds) {
  for (const Program &program : kPrograms) {
    SCOPED_TRACE(program.Name);
    const QString name = QString::fromLatin1(program.Name);
    const Answer help = RunWith(program, QStringLiteral("--help"));
    EXPECT_EQ(help.Exit, 0);
    const QStringList firstLine = help.Out.section(u'\n', 0, 0).split(u' ');
    EXPECT_EQ(firstLine.value(0), QStringLiteral("usage:"));
    EXPECT_EQ(firstLine.value(1), name) << help.Out.toStdString();
    const Answer version = RunWith(program, QStringLiteral("--version"));
    EXPECT_EQ(version.Exit, 0);
    EXPECT_EQ(version.Out, name + QStringLiteral(" " QV_PRODUCT_VERSION "\n"));
  }
}

} // namespace
