// Writes the default theme's picture files, drawn by the UI kit's own
// routines, into the folder given on the command line.
#include "ui/theme/themeart.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvthemeart <folder>\n");
    return 2;
  }
  if (!themeart::WriteDefaultImages(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
