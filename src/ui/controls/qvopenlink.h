// Opening a text that came from outside (a note's source address, a link
// or attachment path in a note) with the desktop.
//
// Such a text is opened only when it is
//   - an http or https address with a host, or
//   - a regular, non-executable file inside the account's folder (a path or
//     a file: address), after its links are resolved;
// anything else (other schemes, files elsewhere, folders, programs, desktop
// launchers) is refused and nothing runs.  The opener gets the address or
// the resolved path as its one argument.
#pragma once

#include <QString>

#include <functional>

using TLinkOpener = std::function<void(const QString &ATarget)>;

// What OpenUntrustedLink would hand the opener, or empty when it refuses.
QString UntrustedLinkTarget(const QString &AText, const QString &AAccountFolder);
// Opens the text when it passes (the default opener is the desktop's);
// false when refused.
bool OpenUntrustedLink(const QString &AText, const QString &AAccountFolder,
                       const TLinkOpener &AOpener = {});
