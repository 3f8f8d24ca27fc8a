#!/usr/bin/env bash
# Makes the release an author downloads: dist/camdrive-VERSION-win64.zip and
# beside it its SHA-256 checksum (dist/camdrive-VERSION-win64.zip.sha256, as
# sha256sum writes it; check it with `sha256sum -c`).
#
#   scripts/package.sh [--from-build] [--dist DIR] [--windows-build DIR] [--linux-build DIR]
#
# First it builds what goes in: with the windows preset the DLLs, the bench
# and the example train with its sounds; with the linux preset the guide's
# picture of the example's current curves (the Windows build draws none).
# --from-build packages the build trees as they are (the packaging test
# does so). VERSION is the project's version, read from the Windows build
# (build/windows/VERSION, written by CMake from CMakeLists.txt).
#
# The archive holds one folder, camdrive-VERSION:
#   README.txt                     what each file is and what to do first (UTF-8, CR LF)
#   camdrive.dll, timerstop.dll    the plug-ins
#   camdrive-bench.exe             the bench
#   authoring.html                 the author's guide, English (pictures inside the page)
#   authoring.ja.html              the author's guide, Japanese
#   scenarios.html                 the scenario reference the guide links to
#   examples/train/                the example train with its sounds, camdrive.dll,
#                                  timerstop.dll and detailmodulesx64.txt naming it
#   examples/sample.scn, examples/station_run.scn   scenarios for the bench
# Entries are sorted and every file has the same time (SOURCE_DATE_EPOCH, or
# the time of the last commit), so the same builds give the same archive;
# the Windows build writes no time or folder of its own into the files, so a
# build of the same commit elsewhere gives it too (scripts/check-reproducible.sh
# checks that).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=1
dist=$root/dist
windows_build=$root/build/windows
linux_build=$root/build/linux
usage="usage: scripts/package.sh [--from-build] [--dist DIR] [--windows-build DIR] [--linux-build DIR]"
while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) build=0 ;;
    --dist) dist=${2:?$usage}; shift ;;
    --windows-build) windows_build=${2:?$usage}; shift ;;
    --linux-build) linux_build=${2:?$usage}; shift ;;
    -h|--help) echo "$usage"; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; echo "$usage" >&2; exit 2 ;;
  esac
  shift
done

for tool in pandoc zip sha256sum; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

if [ "$build" = 1 ]; then
  cd "$root"
  cmake --preset linux
  cmake --build --preset linux --target guide_curves
  cmake --preset windows
  cmake --build --preset windows --target camdrive timerstop camdrive-bench example_train
fi

version_file=$windows_build/VERSION
[ -f "$version_file" ] || { echo "package.sh: no $version_file: configure and build the windows preset" >&2; exit 1; }
version=$(cat "$version_file")
# The version goes into README.txt as it is; in the archive's and its
# folder's names, a character that no Windows file name may hold stands as _.
name=camdrive-$(printf '%s' "$version" | LC_ALL=C tr '/\\:*?"<>|[:cntrl:]' '_')
curves=$linux_build/docs/curves.png
for file in "$windows_build/plugins/camdrive.dll" "$windows_build/plugins/timerstop.dll" \
            "$windows_build/tools/camdrive-bench.exe" "$windows_build/examples/train/kamujiku/reset.wav" "$curves"; do
  [ -f "$file" ] || { echo "package.sh: $file is missing: build the windows and linux presets (or leave out --from-build)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$stage/$name
mkdir -p "$top/examples"

cp "$windows_build/plugins/camdrive.dll" "$windows_build/plugins/timerstop.dll" \
   "$windows_build/tools/camdrive-bench.exe" "$top/"

# The example train, ready for the simulator: its files and sounds as the
# build made them, the plug-in, and timerstop hosted by it so that it brakes.
cp -R "$windows_build/examples/train" "$top/examples/train"
cp "$windows_build/plugins/camdrive.dll" "$windows_build/plugins/timerstop.dll" "$top/examples/train/"
printf 'timerstop.dll\r\n' > "$top/examples/train/detailmodulesx64.txt"
cp "$root/examples/sample.scn" "$root/examples/station_run.scn" "$top/examples/"

# The guide's pages: standalone HTML with the pictures inside.
# A line break between two Japanese characters is no space. (The language
# goes to the page as a variable: as metadata pandoc would look for
# translations of its own words, which Debian's has not for ja.)
render() {  # render PAGE LANGUAGE
  local page=$1 lang=$2 title
  title=$(sed -n '1s/^# //p' "$root/docs/$page.md")
  pandoc --from gfm+east_asian_line_breaks --to html5 --standalone --self-contained --fail-if-warnings \
    --lua-filter "$root/packaging/guide_pages.lua" \
    --metadata linux-build="$linux_build" --metadata pagetitle="$title" \
    --variable lang="$lang" \
    --resource-path "$root/docs" --output "$top/$page.html" "$root/docs/$page.md"
}
render authoring en
render authoring.ja ja
render scenarios en

# The read-me, for Notepad: UTF-8 with a byte-order mark and CR LF line ends.
# The version is put in as plain text, whatever characters it holds (the
# quotes keep bash from reading & in it as the text replaced).
{
  printf '\xef\xbb\xbf'
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\r\n' "${line//@VERSION@/"$version"}"
  done < "$root/packaging/README.txt"
} > "$top/README.txt"

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
chmod -R u=rwX,go=rX "$top"
find "$top" -exec touch -h -d "@$epoch" {} +

mkdir -p "$dist"
archive=$name-win64.zip
rm -f "$dist/$archive" "$dist/$archive.sha256"
(cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -X -q -9 -@ "$stage/$archive")
mv "$stage/$archive" "$dist/$archive"
(cd "$dist" && sha256sum "$archive" > "$archive.sha256")
echo "package.sh: wrote $dist/$archive and $archive.sha256"
