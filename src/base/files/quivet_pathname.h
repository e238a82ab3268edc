// Path names: the one sanitiser and the one join helper of the codebase.
//
// Every path of the client is spelled with '/', and a folder path always ends
// with '/' (so "folder + name" is a valid join once the folder went through
// IncludeTrailingSlash).  Names that come from outside the program (account
// ids, attachment and template names, note titles, message texts) never reach
// a path unchecked: SafePathName turns them into one path component that
//   1. holds no separator ('/' or '\\') and no control character (NUL
//      included), and
//   2. is neither empty, nor "." nor "..",
// so the joined path stays inside the folder it was joined to.
#pragma once

#include <QString>

// A name that satisfies both rules above: separators and control characters
// become '_', and an empty name, "." or ".." becomes as many '_' (at least
// one).  A name that already satisfies them comes back unchanged.
QString SafePathName(const QString &name);

// True when SafePathName would leave the name unchanged.
bool IsSafePathName(const QString &name);

// The path with exactly one '/' at its end; the empty path stays empty.
QString IncludeTrailingSlash(const QString &path);

// folder + '/' + SafePathName(name), with one '/' between them.
QString JoinPath(const QString &folder, const QString &name);
