#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # build
  cmake g++ pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libpoppler-glib-dev nlohmann-json3-dev libgtest-dev
  libbenchmark-dev libmupdf-dev libharfbuzz-dev libmujs-dev libgumbo-dev libopenjp2-7-dev
  libjbig2dec0-dev libjpeg62-turbo-dev libwebp-dev libfontconfig-dev libfreetype-dev
  nodejs npm
  # text recognition: the library and its Spanish, English and orientation data
  tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng tesseract-ocr-osd libtesseract-dev
  # fonts used by the engine
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core
  # tests
  xvfb xauth webkit2gtk-driver python3-selenium xdotool xclip openbox qpdf poppler-utils
  imagemagick hyperfine libreoffice-writer-nogui python3-pytest
  python3-pytest-timeout python3-pytest-rerunfailures dbus-daemon
  python3-cryptography
  # digital signatures: OpenSSL for the engine, NSS tools and poppler to make and check test signatures
  libssl-dev openssl libnss3-tools ca-certificates
  # USB tokens and smart cards: p11-kit (its proxy module at run time), and a software token for the tests
  libp11-kit-dev p11-kit-modules softhsm2
  # packaging (cmake --build build --target package) and its checks
  dpkg-dev desktop-file-utils appstream
  # style checks (scripts/lint.sh)
  clang-format
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# node and npm may come from another package than Debian's; do not replace them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ $pkg == nodejs || $pkg == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
