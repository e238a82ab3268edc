// The answers to -h, --help and --version (programinfo.h), written with stdio
// only: no Qt object exists yet when a program asks.
#include "programinfo.h"

#include <cstdio>
#include <cstring>

namespace qvplatform {

const char kProductVersion[] = QV_PRODUCT_VERSION;

namespace {

const char kInfoOptions[] = "  -h, --help  print this help and end\n"
                            "  --version   print the program's version and end\n";

bool Has(int argc, char **argv, const char *AOption) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], AOption) == 0)
      return true;
  return false;
}

// A write that fails (a closed pipe, a full disk) is a failed answer.
int Print(const char *AText) {
  return std::fputs(AText, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

std::optional<int> AnswerInfoOption(const ProgramInfo &AProgram, int argc, char **argv) {
  if (Has(argc, argv, "-h") || Has(argc, argv, "--help"))
    return Print(AProgram.Usage) == 0 ? Print(kInfoOptions) : 1;
  if (Has(argc, argv, "--version")) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %s\n", AProgram.Name, kProductVersion);
    return Print(line);
  }
  return std::nullopt;
}

} // namespace qvplatform
