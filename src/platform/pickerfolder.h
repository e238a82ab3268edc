// Where a file picker opens.
//
// The system's pickers on the desktop the program was first written for
// remember, per program, the folder last picked in and open there; the
// toolkit's pickers open in the process's working folder unless told
// otherwise, which for a program started from a menu is anywhere.  So every
// picker of the program opens in the folder of its last pick in this
// process, or in the user's home folder before the first one.  UI thread
// only (pickers are modal on it).
#pragma once

#include <QString>

namespace qvplatform {

// The folder a picker opens in.
QString PickerStartFolder();
// AName placed in PickerStartFolder() unless it already names a folder of
// its own (a proposed file name for a save picker).
QString PickerStartFile(const QString &AName);
// Remembers the pick: the folder of a picked file, or a picked folder.
// An empty pick (cancelled) changes nothing.
void RememberPickedFile(const QString &AFile);
void RememberPickedFolder(const QString &AFolder);

} // namespace qvplatform
