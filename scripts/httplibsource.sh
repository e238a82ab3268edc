#!/usr/bin/env bash
# Fetches Debian's source of the installed cpp-httplib into folder $1 and
# prints the folder that holds its whole httplib.h.  Debian ships the
# library compiled, with a header of declarations only, so the note
# service's request parser would run uninstrumented under the fuzz targets;
# the same version's own header, compiled into the service there, gets the
# fuzzer's coverage.  Idempotent; fails (and the caller goes on with the
# compiled library) where the source cannot be had, e.g. with no network.
set -euo pipefail

dest=$(realpath -m "$1")
version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
stamp="$dest/version"
if [[ -f $stamp && $(cat "$stamp") == "$version" && -f $dest/src/httplib.h ]]; then
  echo "$dest/src"
  exit 0
fi

rm -rf "$dest"
mkdir -p "$dest/lists/partial"
cat >"$dest/httplib.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
# A private list of sources, so the machine's own apt setup is left alone.
apt_options=(-q -o "Dir::Etc::SourceList=$dest/httplib.sources" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$dest/lists" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$dest" && apt-get "${apt_options[@]}" source --download-only "cpp-httplib=$version" >/dev/null)
# Unpacking applies Debian's own patches, so the header is the library's.
(cd "$dest" && dpkg-source -x --no-check ./*.dsc src >/dev/null)
[[ -f $dest/src/httplib.h ]]
echo "$version" >"$stamp"
echo "$dest/src"
