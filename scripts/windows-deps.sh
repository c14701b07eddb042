#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build, which Debian has no mingw-w64 build of,
# from Debian's own source packages (with Debian's patches applied): libcurl on Schannel and
# Windows' IDN, libsodium, brotli's decoder, ICU's common library, and the tests' HTTP server
# with the OpenSSL its HTTPS side needs.
# Static libraries and their headers go to <out>/prefix; a second run with the same script and
# sources does nothing.
#
#   scripts/windows-deps.sh [out]     (default: build/windows-deps)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(mkdir -p "${1:-build/windows-deps}" && cd "${1:-build/windows-deps}" && pwd)
prefix="$out/prefix"
jobs=$(nproc)
host=x86_64-w64-mingw32

# The stamp names this script and the ICU build file: changing either builds everything again.
stamp="$prefix/.built-$(cat "$0" cmake/windows-deps/icu/CMakeLists.txt | sha256sum | cut -c1-16)"
if [[ -e "$stamp" ]]; then
  exit 0
fi
rm -rf "$prefix" "$out/build"
mkdir -p "$prefix" "$out/build" "$out/sources" "$out/apt/lists/partial" "$out/apt/cache"

# The source index of the archives the machine installs from, in lists of our own: the
# machine's apt configuration is read, never touched.
bash "$root/scripts/deb-src-sources.sh" "$out/apt"
apt_src=(apt-get -q -o "Dir::Etc::SourceList=$out/apt/none.list"
         -o "Dir::Etc::SourceParts=$out/apt/sources.list.d" -o "Dir::State::Lists=$out/apt/lists"
         -o "Dir::Cache=$out/apt/cache" -o APT::Sandbox::User=root)
"${apt_src[@]}" update >/dev/null

# Unpacks the newest source of a package into <out>/sources/<package>; the release's own version
# where a mirror does not hold the newest one.
fetch() {
  local pkg=$1 dir="$out/sources/$1"
  [[ -d "$dir" ]] && return 0
  local work="$out/sources/.$pkg"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && { "${apt_src[@]}" source --download-only "$pkg" >/dev/null 2>&1 ||
                   "${apt_src[@]}" source --download-only "$pkg/bookworm" >/dev/null; })
  local dsc
  dsc=$(ls "$work"/*.dsc)
  # apt has checked every file against the archive's signed index; the maintainer's own
  # signature on the .dsc needs a keyring this machine does not have.
  dpkg-source --no-check -x "$dsc" "$work/tree" >/dev/null
  mv "$work/tree" "$dir"
  echo "windows-deps: $(basename "$dsc" .dsc)"
}
for pkg in curl libsodium brotli icu cpp-httplib openssl; do
  fetch "$pkg"
done

cat > "$out/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host "$prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_build() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$out/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$out/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$out/build/$name.log" 2>&1 ||
    { tail -40 "$out/build/$name.log"; exit 1; }
  cmake --build "$out/build/$name" -j "$jobs" >>"$out/build/$name.log" 2>&1 &&
    cmake --install "$out/build/$name" >>"$out/build/$name.log" 2>&1 ||
    { tail -40 "$out/build/$name.log"; exit 1; }
}

# Only HTTP(S): the till speaks nothing else. Schannel is Windows' own TLS and trust store; left
# to itself, curl's build would compile in this machine's CA bundle and folder, and a bundle
# given makes Schannel trust that file (a path no Windows has) instead of the system's store.
cmake_build curl "$out/sources/curl" \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
  -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DUSE_WIN32_IDN=ON \
  -DENABLE_UNICODE=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
cmake_build brotli "$out/sources/brotli" -DBROTLI_DISABLE_TESTS=ON
cmake_build icu "$root/cmake/windows-deps/icu" -DICU_SOURCE_DIR="$out/sources/icu/source"

(
  cd "$out/sources/libsodium"
  # Debian's source has no configure script; autoreconf makes it (libsodium's own autogen.sh
  # would also fetch newer config scripts from the network).
  [[ -x configure ]] || autoreconf -ivf >"$out/build/libsodium.log" 2>&1
  ./configure --host=$host CC=$host-gcc-posix --prefix="$prefix" --disable-shared \
              --enable-static --disable-ssp --disable-dependency-tracking \
              >>"$out/build/libsodium.log" 2>&1 &&
    make -j "$jobs" >>"$out/build/libsodium.log" 2>&1 &&
    make install >>"$out/build/libsodium.log" 2>&1
) || { tail -40 "$out/build/libsodium.log"; exit 1; }

# OpenSSL, for the tests' HTTPS servers only: the till itself speaks TLS through Schannel. Only
# the libraries and their headers are built, without the old ciphers and the protocols and
# plug-ins a test server has no use for (they are a good part of the build's time).
(
  mkdir -p "$out/build/openssl" && cd "$out/build/openssl"
  "$out/sources/openssl/Configure" mingw64 no-shared no-tests no-legacy no-engine no-comp \
      no-dtls no-srp no-idea no-mdc2 no-rc5 no-whirlpool no-seed no-camellia no-aria no-sm2 \
      no-sm3 no-sm4 no-cast no-bf no-rc2 no-rc4 no-md4 \
      CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres \
      --prefix="$prefix" --libdir=lib >"$out/build/openssl.log" 2>&1 &&
    make -j "$jobs" build_libs >>"$out/build/openssl.log" 2>&1 &&
    make install_dev >>"$out/build/openssl.log" 2>&1
) || { tail -40 "$out/build/openssl.log"; exit 1; }

# The tests' HTTP server: Debian's own package splits it into a library; its source is the whole
# header.
install -m 644 "$out/sources/cpp-httplib/httplib.h" "$prefix/include/httplib.h"

touch "$stamp"
