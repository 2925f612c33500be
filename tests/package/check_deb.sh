#!/bin/sh
# Builds the Debian package from the build directory with cpack, checks its
# name, that it holds the programs, manual pages, samples and documents
# where a Debian system looks for them, and that lintian finds no error.
#
#   check_deb.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing (scripts/test.sh installs what the package test needs)"
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "cpack -G DEB failed"
  exit 1
fi
deb="$work/zqmsg_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  echo "no $(basename "$deb"); cpack made:"
  ls "$work"
  exit 1
fi

failed=0
contents=$(dpkg-deb --contents "$deb") || exit 1
for path in ./usr/bin/zqmsgs ./usr/bin/lineed ./usr/bin/zqbase \
    ./usr/share/man/man1/zqmsgs.1.gz ./usr/share/man/man1/lineed.1.gz \
    ./usr/share/man/man5/zqmsgs.cfg.5.gz ./usr/share/man/man5/zqtoss.cfg.5.gz \
    ./usr/share/man/man8/zqbase.8.gz \
    ./usr/share/zqmsg/zqmsgs.cfg ./usr/share/zqmsg/zqmsgs.hlp ./usr/share/zqmsg/zqtoss.cfg \
    ./usr/share/doc/zqmsg/README.md ./usr/share/doc/zqmsg/copyright \
    ./usr/share/doc/zqmsg/changelog.gz; do
  # dpkg-deb lists "mode owner size date time path".
  if ! printf '%s\n' "$contents" | awk '{print $6}' | grep -qx -- "$path"; then
    echo "$(basename "$deb") lacks $path"
    failed=1
  fi
done
# Files owned by root, programs executable by everyone.
if printf '%s\n' "$contents" | awk '$2 != "root/root"' | grep -q .; then
  echo "files not owned by root/root:"
  printf '%s\n' "$contents" | awk '$2 != "root/root"'
  failed=1
fi
for program in zqmsgs lineed zqbase; do
  printf '%s\n' "$contents" | grep -q -- "^-rwxr-xr-x .* \./usr/bin/$program\$" || {
    echo "/usr/bin/$program is not -rwxr-xr-x"
    failed=1
  }
done
if ! dpkg-deb --field "$deb" Depends | grep -q libc6; then
  echo "the package names no dependency on the C library"
  failed=1
fi

if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  echo "lintian reports errors"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$(basename "$deb"): contents and lintian clean"
exit "$failed"
