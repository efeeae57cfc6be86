#!/usr/bin/env bash
# make_portraits.sh OUTDIR: makes the crew-chief portraits in
# OUTDIR/crew-chiefs from our own drawings beside this script:
#   {doc,wrench,nova}[-headset|-helmet]-{160,480}.webp  each persona's SVG in
#     the look asked for, rendered square by rsvg-convert, encoded by cwebp
#   SOURCE.md          where the portraits come from (copied)
#   SOURCE-SHA256.txt  the SHA-256 of every portrait, one line each:
#     lower-case hex, two blanks, crew-chiefs/NAME
# A drawing shows its face look as it stands: its <style> hides the layers
# "headset" and "helmet". The other looks replace that rule: the headset look
# hides "helmet", the helmet look hides "headset" and "hair".
# A portrait is made again only when it is missing or older than its drawing
# or this script, and replaced only when its bytes change; any other file in
# OUTDIR/crew-chiefs is removed. A missing drawing or tool stops it with one
# line on standard error.
#
# make_portraits.sh --sources: prints every source file, one a line.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script=$here/$(basename "$0")
personas=(doc wrench nova)
looks=(face headset helmet)
sizes=(160 480)
face_rule='.headset,.helmet{display:none}'

fail() {
  echo "make_portraits.sh: $1" >&2
  exit 1
}

if [ "${1:-}" = --sources ] && [ $# -eq 1 ]; then
  for persona in "${personas[@]}"; do echo "$here/$persona.svg"; done
  echo "$here/SOURCE.md"
  exit 0
fi
[ $# -eq 1 ] && [ -n "$1" ] || fail "usage: make_portraits.sh OUTDIR | make_portraits.sh --sources"
out=$1/crew-chiefs

for tool in rsvg-convert cwebp sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is missing; run tools/setup.sh (it installs librsvg2-bin and webp)"
done
for persona in "${personas[@]}"; do
  source=$here/$persona.svg
  [ -f "$source" ] || fail "$source is missing"
  grep -qF "<style>$face_rule</style>" "$source" || fail "$source does not hide its look layers with <style>$face_rule</style>"
done

# The rule that shows LOOK in place of the face look's.
look_rule() {
  case $1 in
    face) echo "$face_rule" ;;
    headset) echo '.helmet{display:none}' ;;
    helmet) echo '.headset,.hair{display:none}' ;;
  esac
}

# The file name of PERSONA in LOOK at SIZE.
portrait_name() {
  if [ "$2" = face ]; then echo "$1-$3.webp"; else echo "$1-$2-$3.webp"; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
kept=(SOURCE.md SOURCE-SHA256.txt)

for persona in "${personas[@]}"; do
  source=$here/$persona.svg
  for look in "${looks[@]}"; do
    drawing=$work/$persona-$look.svg
    rule=$(look_rule "$look")
    sed "s/<style>${face_rule//./\\.}<\/style>/<style>$rule<\/style>/" "$source" >"$drawing"
    for size in "${sizes[@]}"; do
      name=$(portrait_name "$persona" "$look" "$size")
      kept+=("$name")
      target=$out/$name
      if [ -f "$target" ] && [ "$target" -nt "$source" ] && [ "$target" -nt "$script" ]; then continue; fi
      rsvg-convert -w "$size" -h "$size" -f png -o "$work/portrait.png" "$drawing" 2>"$work/log" ||
        fail "rsvg-convert failed on $source ($look): $(cat "$work/log")"
      cwebp -quiet -q 82 -m 6 -metadata none "$work/portrait.png" -o "$work/portrait.webp" 2>"$work/log" ||
        fail "cwebp failed on $source ($look, $size): $(cat "$work/log")"
      [ -s "$work/portrait.webp" ] || fail "nothing was made from $source ($look, $size)"
      if ! cmp -s "$work/portrait.webp" "$target"; then
        mv -f "$work/portrait.webp" "$target.tmp"
        mv -f "$target.tmp" "$target"
      fi
    done
  done
done

# Copies FROM to TO only when the bytes differ, so an unchanged file keeps
# its time and nothing downstream is made again.
replace_if_changed() {
  if ! cmp -s "$1" "$2"; then
    cp "$1" "$2.tmp"
    mv -f "$2.tmp" "$2"
  fi
}

replace_if_changed "$here/SOURCE.md" "$out/SOURCE.md"
(
  cd "$1"
  for name in "${kept[@]:2}"; do sha256sum "crew-chiefs/$name"; done
) >"$work/sums"
replace_if_changed "$work/sums" "$out/SOURCE-SHA256.txt"

for file in "$out"/* "$out"/.[!.]*; do
  [ -e "$file" ] || continue
  name=$(basename "$file")
  keep=no
  for wanted in "${kept[@]}"; do [ "$wanted" = "$name" ] && keep=yes; done
  [ $keep = yes ] || rm -rf "$file"
done
