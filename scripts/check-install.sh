#!/usr/bin/env bash
# Installs the build tree given as $1 into a scratch prefix and checks what a desktop needs:
# the programs, a valid .desktop entry, a document type the MIME database accepts, the
# thumbnailer entry for that type and the icon.
set -euo pipefail

build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
type=application/vnd.virelstone.velvik.document

fail() {
    echo "check-install: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/velvik bin/pictlet \
    share/applications/velvik.desktop \
    share/mime/packages/velvik-mime.xml \
    share/thumbnailers/velvik.thumbnailer \
    share/icons/hicolor/scalable/apps/velvik.svg; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/pictlet" ] || fail "bin/pictlet is not executable"

# The installed pictlet runs: without arguments it answers with its usage status.
status=0
"$prefix/bin/pictlet" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "installed pictlet exits with $status when called without arguments"

# The validator's hints and warnings count as failures too.
report=$(desktop-file-validate "$prefix/share/applications/velvik.desktop" 2>&1) ||
    fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Exec=velvik %F' "$prefix/share/applications/velvik.desktop" ||
    fail "the desktop entry does not run 'velvik %F'"
grep -q "^MimeType=.*$type;" "$prefix/share/applications/velvik.desktop" ||
    fail "the desktop entry does not open $type"

report=$(update-mime-database -V "$prefix/share/mime" 2>&1 >/dev/null) ||
    fail "update-mime-database: $report"
! grep -qi 'warning\|error\|invalid' <<<"$report" || fail "update-mime-database: $report"
[ -f "$prefix/share/mime/$type.xml" ] || fail "the MIME database does not know $type"
grep -qx "50:$type:\*\.quelm" "$prefix/share/mime/globs2" ||
    fail "*.quelm does not map to $type"
grep -qx "$type application/zip" "$prefix/share/mime/subclasses" ||
    fail "$type is not a subclass of application/zip"
grep -q '<comment>Velvik document</comment>' "$prefix/share/mime/$type.xml" ||
    fail "$type has not the comment 'Velvik document'"

thumbnailer=$prefix/share/thumbnailers/velvik.thumbnailer
grep -qx 'Exec=pictlet -s %s %i %o' "$thumbnailer" || fail "the thumbnailer does not run pictlet"
grep -qx "MimeType=$type;" "$thumbnailer" || fail "the thumbnailer is not for $type"

echo "check-install: all installed files are in place and valid"
