# SPDX-License-Identifier: GPL-3.0-or-later
# The common start of the fuzz runs, sourced as
#   . start.sh <fuzzer> <build-dir> <seconds>
# Sets build, seconds, fuzzer and seeds, and a work folder removed on exit
# with an empty corpus in it.
set -euo pipefail
build=$(cd "$2" && pwd)
seconds=$3
fuzzer="$build/fuzz/$1"
[ -x "$fuzzer" ] || { echo "$(basename "$0"): $fuzzer is not built" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds="$work/seeds"
mkdir -p "$seeds" "$work/corpus"
