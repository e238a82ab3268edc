// Replacing the program's folder with a verified update package.
//
// The program folder P is never changed file by file.  The package (a 7z
// archive whose signature and digest were verified before) is unpacked into
// a new folder beside P, checked, and the two folders are exchanged in one
// rename (renameat2 with RENAME_EXCHANGE):
//
//   clean     folders ".<P>.new-*" left by an interrupted switch go
//   unpack    P's sibling ".<P>.new-XXXXXX" gets the package   (step "unpacked")
//   check     the new folder holds the program file, executable
//   exchange  P and the new folder swap names atomically        (step "switched")
//   drop      the old version, now under the new folder's name, goes
//
// Invariant: at every instant P is either the complete old version or the
// complete new one.  A crash before the exchange leaves the old one (and a
// stray sibling that the next switch removes); after it, the new one.
//
// Nothing downloaded is run here; the caller starts the new program only
// after this answered true.  A folder this user does not own (a system
// package's folder, updated by the package manager) is refused.
#pragma once

#include <QString>

#include <functional>

// Observes the steps named above; tests end the process at one of them.
using TSwitchStepHook = std::function<void(const char *AStep)>;

// Switches AProgramFolder to the package's contents; the package must hold
// AProgramFile (a path relative to the folder) as an executable file.
// False, with AError set, when anything failed; P is then unchanged.
bool SwitchProgramFolder(const QString &APackage, const QString &AProgramFolder,
                         const QString &AProgramFile, QString &AError,
                         const TSwitchStepHook &AHook = {});
