// Writes the default theme's picture files, drawn by the UI kit's own
// routines, into the folder given on the command line.  An argument that
// starts with a dash is an option, never a folder: the ones every program
// answers are answered, any other is refused.
#include "platform/programinfo.h"
#include "ui/theme/themeart.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

constexpr qvplatform::ProgramInfo kProgram{"qvthemeart",
                                           "usage: qvthemeart FOLDER\n"
                                           "Writes the default theme's pictures into FOLDER.\n"};

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  const bool unknownOption = argc > 1 && argv[1][0] == '-';
  if (unknownOption)
    std::fprintf(stderr, "qvthemeart: unknown option %s\n", argv[1]);
  if (unknownOption || argc != 2) {
    std::fputs(kProgram.Usage, stderr);
    return 2;
  }
  // The platform comes from QT_QPA_PLATFORM: the only argument is the folder.
  QGuiApplication app(argc, argv);
  if (!themeart::WriteDefaultImages(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
