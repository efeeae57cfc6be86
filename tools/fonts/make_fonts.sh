#!/usr/bin/env bash
# make_fonts.sh OUTDIR: makes the page's fonts and their licences in
# OUTDIR/fonts from what tools/setup.sh installs:
#   manrope-{regular,semibold,bold,extrabold}.woff2  Debian's fonts-manrope
#     (static TrueType weights 400, 600, 700, 800) compressed by woff2_compress
#   OFL-Manrope.txt  the copyright lines and licence of fonts-manrope's
#     copyright file, un-indented
#   IBMPlexMono-{Regular,SemiBold}.ttf  the npm package in tools/fonts
#     (WOFF2 only; weights 400 and 600) decompressed by woff2_decompress
#   OFL-IBMPlexMono.txt  that package's LICENSE.txt as it is
# An output is made again only when it is missing or older than its source or
# this script, and replaced only when its bytes change; any other file in
# OUTDIR/fonts is removed. A missing source or
# tool stops it with one line naming tools/setup.sh on standard error.
#
# make_fonts.sh --sources: prints every source file, one a line.
set -euo pipefail

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
manrope=/usr/share/fonts/truetype/manrope
manrope_copyright=/usr/share/doc/fonts-manrope/copyright
plex=$(dirname "$script")/node_modules/@ibm/plex-mono

# OUTPUT  HOW  SOURCE (the rest of the line)
recipes=(
  "manrope-regular.woff2 compress $manrope/Manrope-Regular.ttf"
  "manrope-semibold.woff2 compress $manrope/Manrope-SemiBold.ttf"
  "manrope-bold.woff2 compress $manrope/Manrope-Bold.ttf"
  "manrope-extrabold.woff2 compress $manrope/Manrope-ExtraBold.ttf"
  "OFL-Manrope.txt licence $manrope_copyright"
  "IBMPlexMono-Regular.ttf decompress $plex/fonts/complete/woff2/IBMPlexMono-Regular.woff2"
  "IBMPlexMono-SemiBold.ttf decompress $plex/fonts/complete/woff2/IBMPlexMono-SemiBold.woff2"
  "OFL-IBMPlexMono.txt copy $plex/LICENSE.txt"
)

fail() {
  echo "make_fonts.sh: $1" >&2
  exit 1
}

if [ "${1:-}" = --sources ] && [ $# -eq 1 ]; then
  for recipe in "${recipes[@]}"; do
    read -r _ _ source <<<"$recipe"
    echo "$source"
  done
  exit 0
fi
[ $# -eq 1 ] && [ -n "$1" ] || fail "usage: make_fonts.sh OUTDIR | make_fonts.sh --sources"
fonts=$1/fonts

for tool in woff2_compress woff2_decompress; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run tools/setup.sh (it installs woff2)"
done
for recipe in "${recipes[@]}"; do
  read -r _ _ source <<<"$recipe"
  [ -f "$source" ] || fail "$source is missing; run tools/setup.sh (it installs fonts-manrope and the npm package in tools/fonts)"
done

# The licence stanza of a Debian copyright file (the "Files: *" one): its
# copyright lines, an empty line, then the licence text with the one-space
# indent removed and " ." lines made empty.
debian_licence() {
  awk '
    /^$/ { stanza = 0; part = ""; next }
    /^Files:/ { stanza = ($2 == "*"); next }
    !stanza { next }
    /^Copyright:/ { part = "copyright"; sub(/^Copyright:[ \t]*/, ""); print "Copyright " $0; next }
    /^License:/ { part = "licence"; print ""; next }
    /^[ \t]/ && part == "copyright" { sub(/^[ \t]+/, ""); print "Copyright " $0; next }
    /^ / && part == "licence" { line = substr($0, 2); print (line == "." ? "" : line); next }
    { part = "" }
  ' "$1"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$fonts"

for recipe in "${recipes[@]}"; do
  read -r name how source <<<"$recipe"
  out=$fonts/$name
  if [ -f "$out" ] && [ "$out" -nt "$source" ] && [ "$out" -nt "$script" ]; then continue; fi
  made=$work/made
  rm -rf "$made" && mkdir "$made"
  case $how in
    compress)
      cp "$source" "$made/in.ttf"
      woff2_compress "$made/in.ttf" >"$work/log" 2>&1 || fail "woff2_compress failed on $source: $(cat "$work/log")"
      made=$made/in.woff2
      ;;
    decompress)
      cp "$source" "$made/in.woff2"
      woff2_decompress "$made/in.woff2" >"$work/log" 2>&1 || fail "woff2_decompress failed on $source: $(cat "$work/log")"
      made=$made/in.ttf
      ;;
    licence)
      debian_licence "$source" >"$made/licence.txt"
      grep -q "SIL OPEN FONT LICENSE" "$made/licence.txt" || fail "no font licence found in $source"
      made=$made/licence.txt
      ;;
    copy)
      cat "$source" >"$made/copy"
      made=$made/copy
      ;;
  esac
  [ -s "$made" ] || fail "nothing was made from $source"
  if ! cmp -s "$made" "$out"; then
    mv -f "$made" "$out.tmp"
    mv -f "$out.tmp" "$out"
  fi
done

for file in "$fonts"/* "$fonts"/.[!.]*; do
  [ -e "$file" ] || continue
  name=$(basename "$file")
  kept=no
  for recipe in "${recipes[@]}"; do
    read -r output _ <<<"$recipe"
    [ "$output" = "$name" ] && kept=yes
  done
  [ $kept = yes ] || rm -rf "$file"
done
