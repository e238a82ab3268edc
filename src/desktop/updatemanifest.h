// The update service's answer, and the checks that make its package safe
// to install.
//
// The answer is XML: a root element (any name) with the attribute
// "NeedUpdate" ("false" or "0" in any case: no update) and child elements,
// each carrying its value in the attribute "value" (names compared without
// regard to case; a later element overrides an earlier one):
//
//   CurrentVersion  the offered version, "a[.b[.c[.d]]]", up to 5 digits each
//   FileUrl         the package's address; https only
//   Note            the description (its attribute, else its text)
//   FileSize        the package's size in bytes
//   FileSha256      the package's SHA-256, 64 hexadecimal digits
//   Signature       base64 of the Ed25519 signature of the statement below
//
// The statement binds the version to exactly one package:
//
//   "quivet-update\nversion=<v>\nsize=<n>\nsha256=<lower-case hex>\n"
//
// so neither an old signed package under a new version number nor another
// package under a signed version passes.  The public key is built into the
// program (a build setting); the service only ever holds signatures.
//
// An offer counts as an update only when every field is well-formed, the
// signature verifies and the version is newer than the running one.  The
// version text never becomes part of a path.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct TUpdateManifest {
  bool NeedUpdate = false; // the root's NeedUpdate attribute
  QString Version;
  QString FileUrl;
  QString Note;
  int64_t FileSize = -1;
  QByteArray FileSha256; // 32 bytes when well-formed
  QByteArray Signature;  // 64 bytes when well-formed
};

// Reads the answer; nothing when it is not XML with a root element.
std::optional<TUpdateManifest> ParseUpdateAnswer(const QByteArray &AXml);

// True for "a", "a.b", "a.b.c" or "a.b.c.d" with 1 to 5 decimal digits each.
bool IsVersionText(const QString &AVersion);
// <0, 0, >0 as A is older than, equal to or newer than B (missing parts
// count as 0); both must be version texts.
int CompareVersions(const QString &A, const QString &B);

QByteArray UpdateStatement(const TUpdateManifest &AManifest);

// The built-in public key (32 bytes); empty when the build setting is not a
// key.
QByteArray UpdatePublicKey();

// Why the offer is not an update, or empty when it is one: every field
// well-formed, an https address, a version newer than ARunningVersion and a
// signature that APublicKey verifies.
QString JudgeUpdateOffer(const TUpdateManifest &AManifest, const QString &ARunningVersion,
                         const QByteArray &APublicKey);
