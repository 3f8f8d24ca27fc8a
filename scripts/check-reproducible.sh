#!/usr/bin/env bash
# Builds the release twice from clean clones of the current commit (or of
# REV), in two folders of different names and depths, and checks that the
# two archives are the same bytes. Where they differ it lists the files that
# differ.
#
#   scripts/check-reproducible.sh [--commit REV] [WORK_DIR]
#
# WORK_DIR (default: a new temporary folder) receives the two clones and is
# left in place for a look. Only what is committed is built: changes not yet
# committed are not in the clones. Each clone installs its npm packages from
# the lock file (npm ci) and runs scripts/package.sh, which builds the linux
# and windows presets' parts of the release: about as long as two builds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
revision=HEAD
if [ "${1:-}" = --commit ]; then
  revision=${2:?usage: scripts/check-reproducible.sh [--commit REV] [WORK_DIR]}
  shift 2
fi
work=${1:-$(mktemp -d)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
commit=$(git -C "$root" rev-parse --verify "$revision^{commit}")
if [ "$revision" = HEAD ] && [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "check-reproducible: the working tree has changes that are not committed; building $commit without them" >&2
fi

clones=("$work/a" "$work/second-clone/of-camdrive")
for clone in "${clones[@]}"; do
  [ -e "$clone" ] && { echo "check-reproducible: $clone exists: give an empty WORK_DIR" >&2; exit 1; }
  mkdir -p "$(dirname "$clone")"
  git clone --quiet --no-checkout "$root" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
  echo "check-reproducible: building $commit in $clone" >&2
  (cd "$clone" && npm ci --no-audit --no-fund >"$clone.npm.log" 2>&1 && scripts/package.sh >"$clone.build.log" 2>&1) || {
    echo "check-reproducible: the build in $clone failed; see $clone.npm.log and $clone.build.log" >&2
    exit 1
  }
done

first=$(ls "${clones[0]}"/dist/*.zip)
second=$(ls "${clones[1]}"/dist/*.zip)
if cmp -s "$first" "$second"; then
  echo "check-reproducible: the same bytes: $(sha256sum "$first" | cut -d' ' -f1)  $(basename "$first")"
  exit 0
fi
echo "check-reproducible: the archives differ:" >&2
# unzip -v lists each entry with its CRC, size and time.
diff <(unzip -v "$first" | sed '1d;$d') <(unzip -v "$second" | sed '1d;$d') >&2 || true
exit 1
