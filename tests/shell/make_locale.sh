#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# make_locale.sh <folder> <locale> <charmap>: compiles the locale into the folder
# (for LOCPATH), so a test can run under it without installing it system-wide.
set -eu
folder=$1 locale=$2 charmap=$3
[ -f "$folder/$locale.$charmap/LC_CTYPE" ] && exit 0
mkdir -p "$folder"
localedef --no-archive -i "$locale" -f "$charmap" "$folder/$locale.$charmap"
