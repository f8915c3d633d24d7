#!/usr/bin/env bash
# Builds Sparkloom for 64-bit Windows on Debian 12 with MinGW-w64, runs its tests under Wine, and
# packages it.
#
#   scripts/windows.sh deps      Debian packages; GoogleTest, libsquish and the header-only libraries
#                                for Windows, into the cache folder
#   scripts/windows.sh qt        qtbase for Windows into the cache folder (30 to 40 minutes, once)
#   scripts/windows.sh build     the project for Windows (with the editor when the Qt build is there)
#   scripts/windows.sh test      every Windows test program under Wine (widget and OpenGL tests under
#                                Xvfb with a window manager)
#   scripts/windows.sh package   sparkloom-<version>-windows-x64.zip in build/windows
#   scripts/windows.sh all       everything above in that order
#
# The cache folder is SPARKLOOM_WINDOWS_CACHE (default ~/.cache/sparkloom-windows), outside the clone,
# so that later runs and other clones reuse what was built there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cache=${SPARKLOOM_WINDOWS_CACHE:-$HOME/.cache/sparkloom-windows}
prefix=$cache/prefix
qt=$cache/qt
toolchain=$root/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
jobs=$(nproc)
export SPARKLOOM_WINDOWS_PREFIX=$prefix
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$cache/wine}

say() { echo "== $*"; }

install_packages() {
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev
                  libgtest-dev libstb-dev nlohmann-json3-dev libcli11-dev cmake ninja-build perl
                  xvfb xauth openbox zip unzip libgl1-mesa-dri fonts-wine)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Sources of what Debian has no Windows package of.
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    $sudo tee /etc/apt/sources.list.d/sparkloom-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    missing+=(update-only)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  $sudo apt-get update
  missing=("${missing[@]/update-only/}")
  [ -n "${missing[*]// /}" ] && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends ${missing[*]}
  return 0
}

# Unpacks the Debian source package $1 into $cache/src/$1 and prints the folder with its sources.
debian_source() {
  local dir=$cache/src/$1
  mkdir -p "$cache/src"
  (cd "$cache/src" && ls "$1"_*.dsc >/dev/null 2>&1 || apt-get source --download-only "$1" >&2)
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir.part"
    tar xf "$(ls "$cache/src/$1"_*.orig.tar.* | head -n 1)" -C "$dir.part"
    mv "$dir.part" "$dir"
  fi
  # Some archives hold one top folder, others the files themselves.
  local entries=("$dir"/*)
  if [ ${#entries[@]} -eq 1 ] && [ -d "${entries[0]}" ]; then echo "${entries[0]}"; else echo "$dir"; fi
}

cross_cmake() { # source build-folder [cmake arguments]
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  cmake --install "$build" >/dev/null
}

deps() {
  install_packages
  mkdir -p "$prefix"
  if [ ! -f "$prefix/.gtest" ]; then
    say "GoogleTest for Windows"
    cross_cmake /usr/src/googletest "$cache/build-gtest" -Dgtest_disable_pthreads=OFF
    touch "$prefix/.gtest"
  fi
  if [ ! -f "$prefix/.squish" ]; then
    say "libsquish for Windows"
    local squish
    squish=$(debian_source libsquish)
    cross_cmake "$squish" "$cache/build-squish" -DBUILD_SHARED_LIBS=OFF -DBUILD_SQUISH_WITH_OPENMP=OFF \
      -DBUILD_SQUISH_EXTRA=OFF
    touch "$prefix/.squish"
  fi
  # Header-only libraries are the same on every system: Debian's copies with their CMake files.
  say "header-only libraries"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -a /usr/include/nlohmann /usr/include/CLI /usr/include/stb "$prefix/include/"
  cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  local cli11_config
  cli11_config=$(dirname "$(find /usr/share /usr/lib -name CLI11Config.cmake | head -n 1)")
  rm -rf "$prefix/share/cmake/CLI11"
  cp -a "$cli11_config" "$prefix/share/cmake/CLI11"
  wineboot_once
}

wineboot_once() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "Wine prefix in $WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
  fi
  # Windows' interface font (Wine's Tahoma) where programs look for fonts; Wine's own windows find
  # it anyway, Qt's font list does not.
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ ! -f "$fonts/tahoma.ttf" ] && [ -f /usr/share/wine/fonts/tahoma.ttf ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
  fi
}

qt_build() {
  deps
  if [ -f "$qt/.built" ]; then say "Qt for Windows is in $qt"; return 0; fi
  local src
  src=$(debian_source qt6-base)
  say "qtbase for Windows from $src (about 1,060 steps)"
  # Only what the editor needs; FreeType is built in for the offscreen platform, the wintab headers
  # that tablet events need are not in Debian's source.
  cmake -S "$src" -B "$cache/build-qt" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
    -DFEATURE_opengl=ON -DINPUT_opengl=desktop -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_sql_sqlite=OFF -DFEATURE_androiddeployqt=OFF
  cmake --build "$cache/build-qt" -j "$jobs"
  cmake --install "$cache/build-qt" >/dev/null
  touch "$qt/.built"
}

build() {
  deps
  local args=(-DSPARKLOOM_WINDOWS_PREFIX="$prefix")
  if [ -f "$qt/.built" ]; then
    args+=(-DSPARKLOOM_WINDOWS_QT="$qt")
  else
    say "Qt for Windows is not in $qt: building the lower layers and the command-line tool only" \
        "(scripts/windows.sh qt builds it)"
  fi
  cmake --preset windows "${args[@]}" >/dev/null
  cmake --build --preset windows -j "$jobs"
}

# A virtual X display with a window manager, for Wine's windows and its OpenGL (Mesa); stopped at exit.
start_display() {
  [ -n "${SPARKLOOM_WINDOWS_DISPLAY_UP:-}" ] && return 0
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  local xvfb=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=:$number
  openbox >/dev/null 2>&1 &
  local wm=$!
  trap "kill $wm $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true" EXIT
  export SPARKLOOM_WINDOWS_DISPLAY_UP=1
  sleep 1
}

test_windows() {
  build
  start_display
  local build_dir=$root/build/windows
  # The windows of the editor's tests take the focus of the one display: those run one at a time.
  # One Wine server for all tests, started here with its output away from ctest's pipes (a server
  # started inside a test keeps them open and ctest waits for ever), stopped at exit.
  wineboot_once
  wineserver -p >/dev/null 2>&1 </dev/null
  wine wineboot >/dev/null 2>&1 </dev/null
  say "tests under Wine (display $DISPLAY)"
  local status=0
  # Now and then Wine ends a program at its start, before it prints a line (seen once in some
  # thousands of runs, the same test passing 30 times after): a test that fails is run once more, so
  # that only a failure of the test itself, which repeats, fails the run.
  ctest --test-dir "$build_dir" --output-on-failure --repeat until-pass:2 -j "$jobs" -LE '^(gui|gl)$' || status=1
  if [ -f "$qt/.built" ]; then
    ctest --test-dir "$build_dir" --output-on-failure --repeat until-pass:2 -L '^(gui|gl)$' || status=1
  fi
  return $status
}

# The DLLs a Windows program or library imports that come with the build (Qt's, the compiler's
# runtime), followed through their own imports; the system's DLLs are left to Windows.
bundled_dlls() {
  local runtime
  runtime=$(dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)")
  local search=("$qt/bin" "/usr/$triple/lib" "$runtime")
  local -A seen=()
  local queue=("$@")
  while [ ${#queue[@]} -gt 0 ]; do
    local file=${queue[0]}
    queue=("${queue[@]:1}")
    local dll
    for dll in $($triple-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
      [ -n "${seen[$dll]:-}" ] && continue
      seen[$dll]=1
      local folder
      for folder in "${search[@]}"; do
        if [ -f "$folder/$dll" ]; then
          echo "$folder/$dll"
          queue+=("$folder/$dll")
          break
        fi
      done
    done
  done
}

package() {
  [ -f "$qt/.built" ] || { echo "the package needs Qt for Windows: scripts/windows.sh qt" >&2; exit 1; }
  build
  local build_dir=$root/build/windows
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
  local name=sparkloom-$version-windows-x64
  local stage=$build_dir/package/$name
  rm -rf "$build_dir/package"
  mkdir -p "$stage"
  cp "$build_dir/app/sparkloom.exe" "$build_dir/cli/sparkloom-cli.exe" "$stage/"
  # The plugins of the Qt modules the programs use: the platform of Windows (QtGui) and the Windows
  # styles (QtWidgets).
  local imports
  imports=$(bundled_dlls "$stage"/*.exe)
  mkdir -p "$stage/platforms" "$stage/styles"
  if grep -q Qt6Gui.dll <<<"$imports"; then cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"; fi
  if grep -q Qt6Widgets.dll <<<"$imports"; then cp "$qt/plugins/styles/"*.dll "$stage/styles/"; fi
  local dll
  for dll in $(bundled_dlls "$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll | sort -u); do
    cp "$dll" "$stage/"
  done
  cp -r "$build_dir/shader" "$stage/shader"
  mkdir -p "$stage/examples"
  cp "$build_dir"/examples/*.ale "$build_dir"/examples/*.txm "$stage/examples/"
  sed "s/@VERSION@/$version/" "$root/scripts/README-windows.txt" | sed 's/$/\r/' >"$stage/README.txt"
  (cd "$build_dir/package" && rm -f "$name.zip" && zip -qr "$name.zip" "$name")
  say "$build_dir/package/$name.zip ($(du -h "$build_dir/package/$name.zip" | cut -f1))"
}

case "${1:-all}" in
  deps) deps ;;
  qt) qt_build ;;
  build) build ;;
  test) test_windows ;;
  package) package ;;
  all) qt_build; test_windows; package ;;
  *) echo "usage: scripts/windows.sh deps|qt|build|test|package|all" >&2; exit 2 ;;
esac
