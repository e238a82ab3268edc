// The options every program of the product answers before it starts
// anything else: -h or --help prints the program's usage followed by these
// options, and --version its name and the product version, both to standard
// output, and the program then ends (exit code 0; 1 when the answer could
// not be written).
//
// They are looked for in argv before the application object exists, so the
// answer needs no display, no data folder and no running copy of the
// program; the program's own arguments are read only when neither is given.
#pragma once

#include <optional>

namespace qvplatform {

// The version of every program of the product (QV_PRODUCT_VERSION of the
// build).
extern const char kProductVersion[];

struct ProgramInfo {
  const char *Name;  // as the program is started, "quivetpad"
  const char *Usage; // its own part of the help, ending in a newline
};

// The exit code when argv holds -h, --help or --version (the answer is then
// printed); nullopt when it holds none of them and the program runs.
std::optional<int> AnswerInfoOption(const ProgramInfo &AProgram, int argc, char **argv);

} // namespace qvplatform
