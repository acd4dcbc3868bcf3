#!/usr/bin/env bash
# The one list of Debian packages the project needs, in two sets: what
# configuring and building the project needs (all that ./run.sh installs,
# with --run), and what only the tests, the second compiler and the fuzz
# build add. Installs only what is missing, found with one dpkg-query; runs
# 'apt-get update' only when something has to be installed.
set -euo pipefail

packages=(
  # toolchain and build
  g++ gcc make cmake ninja-build ccache pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # benchmark peer of the script machine
  liblua5.4-dev
  # benchmark peers of the log (asynchronous logger) and of binary BLK (binary format readers)
  libspdlog-dev libmsgpack-cxx-dev libbson-dev
  # benchmark peer of the message queue (boost::lockfree::spsc_queue, header-only)
  libboost-dev
  # benchmark peer of the engine's regular expressions (PCRE2, beside glibc regexec)
  libpcre2-dev
  # benchmark peer of the GUI string table
  libglib2.0-dev
  # GUI fonts: FreeType, the DejaVu fonts the font tests are made from, HarfBuzz as the measuring benchmark's peer
  libfreetype-dev fonts-dejavu-core libharfbuzz-dev
  # benchmark peer of the GUI size and position calculator
  libmuparser-dev
  # benchmark peer of the GUI shortcut texts (key names)
  libxkbcommon-dev
  # benchmark peer of the GUI render elements' frame
  libimgui-dev
  # benchmark peer of the GUI style sheets (libcss and libcroco are not packaged)
  liblitehtml-dev
  # benchmark peer of the particle effects (Irrlicht's particle systems on its null device)
  libirrlicht-dev
  # compression
  zlib1g-dev libzstd-dev lzma-dev liblzma-dev libzip-dev
  # updater: TLS, HTTP, DNS, BitTorrent
  libssl-dev libcurl4-openssl-dev libc-ares-dev libtorrent-rasterbar-dev libboost-system-dev netbase
  # JSON documents and the embedded HTTP server
  libjsoncpp-dev libcivetweb-dev
  # desktop: X11, message boxes, tests under a virtual display
  libx11-dev libfltk1.3-dev libxrandr-dev
  # keyboard layout names (opened at run time)
  libxkbfile-dev
  # the cursor image the mouse tests read back
  libxfixes-dev
  # joysticks: the libudev header (the library is opened at run time)
  libudev-dev
  # the 3D driver: GL and GLX headers
  libgl-dev
  # the JPEG loader and the test kit's image writers (libjpeg), their checker and the loaders' benchmark
  # peer (stb_image); stb_dxt encodes generated texture levels and stb_image_resize is the mip-chain benchmark's peer
  libjpeg62-turbo-dev libstb-dev
  # the careful DXT block compressor, also the DXT decoders' benchmark peer
  libsquish-dev
  # SVG pictures: librsvg parses and cairo rasterises
  librsvg2-dev libcairo2-dev
  # the demo's launcher window: a private virtual display when there is no
  # other, the Exit click, and Mesa's renderer for the window
  xvfb xdotool libgl1-mesa-dri
)

# What only the tests, the clang and fuzz builds and the benchmarks' runs add.
tests=(
  # the second compiler, and the libFuzzer and sanitizer runtimes of the fuzz build
  clang libclang-rt-14-dev
  # the layout check of the sources (scripts/checkFormat.sh)
  clang-format
  # tests' downloads and message catalogues
  curl gettext
  # benchmark peers of the content downloader (downloads, fast check)
  aria2 unzip
  # benchmark peer of the game-resource patcher
  rsync
  # benchmark peers of the GUI multi-line edit's word wrap and of the scene input queue
  libpango1.0-dev libsdl2-dev
  # the X tools the tests drive the virtual display with (it and xdotool are above)
  xclip x11-utils
  # the window manager the launcher is tested under as a desktop runs it, and its remote control
  openbox wmctrl
  # setxkbmap for the keyboard layout tests
  x11-xkb-utils
  # umockdev for the joysticks' smoke test
  umockdev
  # glxinfo for the 3D driver's tests (Mesa's renderer is above)
  mesa-utils
  # rsvg-convert, the SVG tests' reference
  librsvg2-bin
  # the checker of the test kit's GLSL programs
  glslang-tools
  # the layout check (scripts/checkLayout.py)
  python3
  # the status page's script, run by its test in a headless browser
  chromium
)

case "${1:-}" in
  --run) ;;
  "") packages+=("${tests[@]}") ;;
  *)
    echo "Usage: scripts/install-deps.sh [--run]" >&2
    exit 2
    ;;
esac

# One query for all: a package dpkg does not know is missing too.
declare -A installed=()
while read -r name status; do
  [[ "$status" == "install ok installed" ]] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
