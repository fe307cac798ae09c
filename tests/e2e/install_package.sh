#!/usr/bin/env bash
# What `make install` installs (both programs and their manual pages, the keys table in
# speakertest's), and the Debian package that `make package` builds of it: its
# dependencies read from the shared libraries, and the programs run from a scratch root
# that `dpkg -x` unpacked it into.
#   install_package.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
build=$1
version=$(sed -n 's/^project(speakertest .*VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"

# The manual page as man shows it, 80 columns wide.
page() { MANWIDTH=80 man -P cat -l "$1" 2>"$E2E_DIR/man.err"; }
# A tree holding the programs and pages under PREFIX: each program tells its version, and
# speakertest's page shows the keys table with the host key.
check_tree() {
  local prefix=$1 what=$2 p
  for p in speakertest speakertest-sim; do
    [ -x "$prefix/bin/$p" ] || fail "$what: no $prefix/bin/$p"
    [ "$("$prefix/bin/$p" --version)" = "$p $version" ] || fail "$what: $p --version says '$("$prefix/bin/$p" --version)'"
    page "$prefix/share/man/man1/$p.1" | grep "^NAME" >/dev/null || fail "$what: the page of $p does not render: $(cat "$E2E_DIR/man.err")"
  done
  page "$prefix/share/man/man1/speakertest.1" >"$E2E_DIR/page.txt"
  [ ! -s "$E2E_DIR/man.err" ] || fail "$what: man warns: $(cat "$E2E_DIR/man.err")"
  # (blanks squeezed: the page is justified)
  sed -n '/^KEYS/,/^ENVIRONMENT/p' "$E2E_DIR/page.txt" | tr -s ' ' >"$E2E_DIR/keys.txt"
  # Each row: the key, blanks, the start of what it does.
  while IFS='|' read -r key does; do
    grep -qF " $key $does" "$E2E_DIR/keys.txt" ||
      fail "$what: the keys table has no row '$key ... $does': $(cat "$E2E_DIR/keys.txt")"
  done <<'ROWS'
Ctrl+F9|ends the program at once
Ctrl+C, Ctrl+Break|while an answer is typed
Pause, Ctrl+Num Lock|holds the program
Ctrl+PrtSc, Ctrl+Alt+P|the echo of the screen text
Ctrl+T|the key line on row 25
ROWS
}

cmake --install "$build" --prefix "$E2E_DIR/prefix" >"$E2E_DIR/install.log" || fail "cmake --install: $(cat "$E2E_DIR/install.log")"
check_tree "$E2E_DIR/prefix" "make install"
echo "make install: ok"

cpack --config "$build/CPackConfig.cmake" -B "$E2E_DIR/package" >"$E2E_DIR/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$E2E_DIR/cpack.log")"
debs=("$E2E_DIR"/package/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "not one .deb: ${debs[*]}"
[ "$(basename "${debs[0]}")" = "speakertest_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "${debs[0]}")"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for lib in libc6 libpulse0; do
  [[ ", $depends," == *", $lib "* ]] || fail "the package does not depend on $lib: $depends"
done
dpkg -x "${debs[0]}" "$E2E_DIR/root"
check_tree "$E2E_DIR/root/usr" "the package"
echo "2 passed, 0 failed"
