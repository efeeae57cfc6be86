#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need, the fuzz
# build's clang and libFuzzer included, and the rsvg-convert and cwebp that
# render the crew-chief portraits at configure time (idempotent; quiet when
# everything is already there), makes the comma-decimal locale the locale test runs under,
# and installs the npm package the build takes the monospace font from
# (tools/fonts; its install scripts never run). The
# browser tests' npm package (playwright-core, which drives Debian's chromium;
# no browser is ever downloaded) is installed by tools/test.sh.
set -euo pipefail

packages=(
  build-essential cmake g++ clang-format
  nlohmann-json3-dev libsimdjson-dev libssl-dev
  libcurl4-openssl-dev ca-certificates openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  locales
  pkg-config libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  nodejs chromium xvfb xauth fonts-dejavu-core dbus-daemon gnome-keyring
  fonts-manrope woff2 librsvg2-bin webp
  clang libclang-rt-14-dev lld
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

npm ci --prefix "$(dirname "$0")/fonts" --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
