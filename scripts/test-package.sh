#!/usr/bin/env bash
# Checks the Linux desktop integration and the Debian package, from a configured and built tree:
#   scripts/test-package.sh BUILD_DIR
# 1. desktop-file-validate and appstreamcli validate on the desktop entry and the metainfo;
# 2. CPack's .deb from BUILD_DIR: its size and Depends, apt's simulation of `apt install ./DEB`,
#    `lintian --pedantic` reporting no tag but those the package overrides (each with its reason);
# 3. the package installed with dpkg into a throw-away root (its own dpkg database; dependencies
#    come from this machine), `man orvane` showing the installed manual page without a warning,
#    the installed viewer opening a PNG and an SVG under Xvfb and its window class naming the
#    installed desktop entry;
# 4. the desktop entry installed into a temporary XDG_DATA_HOME: gio and xdg-mime list Orvane for
#    image/png.
# Ends with "package: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: test-package.sh BUILD_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check NAME COMMAND...: runs the command, prints its output indented, counts the result
  local name="$1"; shift
  local out
  if out="$("$@" 2>&1)"; then
    passed=$((passed + 1)); echo "[ PASS ] $name"
  else
    failed=$((failed + 1)); echo "[ FAIL ] $name"
  fi
  [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/         /'
  return 0
}

app=io.orvane.Orvane
check "desktop-file-validate $app.desktop" desktop-file-validate "$root/packaging/linux/$app.desktop"
check "appstreamcli validate $app.metainfo.xml" \
  appstreamcli validate --no-net --pedantic "$root/packaging/linux/$app.metainfo.xml"

# The package, made from the build tree as scripts/package.sh makes it from a Release tree.
if (cd "$build" && cpack -G DEB -B "$work/dist" >"$work/cpack.log" 2>&1); then
  deb="$(ls "$work"/dist/orvane_*.deb | head -n 1)"
  passed=$((passed + 1)); echo "[ PASS ] cpack -G DEB"
  echo "         $(basename "$deb"): $(stat -c %s "$deb") bytes"
  echo "         Depends: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | awk '{print "         " $6}'
  check "apt-get install --simulate ./$(basename "$deb")" apt-get install --simulate --no-install-recommends "$deb"
  # Every tag at every level fails the check, but those the package's own overrides file names;
  # the overridden ones are listed after it with their reasons (lintian counts a tag it shows as
  # overridden towards --fail-on, so the listing is a run of its own).
  check "lintian --pedantic $(basename "$deb")" \
    lintian --pedantic --display-info --display-experimental \
      --fail-on error,warning,info,pedantic,experimental "$deb"
  lintian --pedantic --display-info --display-experimental --show-overrides "$deb" 2>/dev/null |
    sed 's/^/         /'

  dpkg_root="$work/root"
  mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
  touch "$dpkg_root/var/lib/dpkg/status"
  # (Its database is empty, so every dependency is reported missing: those lines are left out.)
  check "dpkg --root install" bash -o pipefail -c "dpkg --root='$dpkg_root' --force-depends --force-script-chrootless \
    -i '$deb' 2>&1 | grep -Ev 'depends on|is not installed|dependency problems'"
  check "dpkg --root lists orvane as installed" \
    sh -c "dpkg --root='$dpkg_root' -s orvane | grep -qx 'Status: install ok installed'"
  # man reads the installed page (MANPATH: the throw-away root's manual folder only), and groff
  # reports no warning on it, as lintian's check does.
  man_page="$dpkg_root/usr/share/man/man1/orvane.1.gz"
  check "man orvane shows the installed manual page" sh -c "
    MANPATH='$dpkg_root/usr/share/man' man -w orvane | grep -qx '$man_page' &&
    MANPATH='$dpkg_root/usr/share/man' MANWIDTH=80 man -P cat orvane >'$work/man.txt' 2>'$work/man.err' &&
    for section in NAME SYNOPSIS DESCRIPTION 'KEYS AND MOUSE' 'EXIT STATUS' ENVIRONMENT FILES; do
      grep -qx \"\$section\" '$work/man.txt' || { echo \"no \$section section\"; exit 1; }
    done && head -n 4 '$work/man.txt' && ! [ -s '$work/man.err' ] &&
    warnings=\$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '$man_page' 2>&1 >/dev/null) &&
    { [ -z \"\$warnings\" ] || { echo \"\$warnings\"; exit 1; }; }"
  check "installed viewer opens a PNG and an SVG under Xvfb" \
    env ORVANE_INSTALLED_VIEWER="$dpkg_root/usr/bin/orvane" "$build/bin/e2e_test_installed" --gtest_brief=1
else
  failed=$((failed + 1)); echo "[ FAIL ] cpack -G DEB"; sed 's/^/         /' "$work/cpack.log"
fi

# "Open with": the desktop entry in a user's data folder, nothing of the system's.
data_home="$work/data-home"
mkdir -p "$data_home/applications" "$work/system-data"
ln -s /usr/share/mime "$work/system-data/mime"  # the MIME database, without the system's applications
cp "$root/packaging/linux/$app.desktop" "$data_home/applications/"
update-desktop-database "$data_home/applications"
# GIO honours TryExec=orvane: the installed viewer is on PATH, as after `apt install`.
viewer_bin="${dpkg_root:-/nonexistent}/usr/bin"
[ -x "$viewer_bin/orvane" ] || viewer_bin="$build/bin"
export XDG_DATA_HOME="$data_home" XDG_DATA_DIRS="$work/system-data" PATH="$viewer_bin:$PATH"
check "gio mime image/png lists $app.desktop" \
  sh -c "gio mime image/png 2>&1 | tee '$work/gio.txt'; grep -qx '	$app.desktop' '$work/gio.txt'"
check "xdg-mime query default image/png is $app.desktop" \
  sh -c "out=\$(xdg-mime query default image/png); echo \"\$out\"; [ \"\$out\" = '$app.desktop' ]"
unset XDG_DATA_HOME XDG_DATA_DIRS

if [ -n "${dpkg_root:-}" ]; then
  check "dpkg --root purge leaves nothing" \
    sh -c "dpkg --root='$dpkg_root' --force-depends --force-script-chrootless -P orvane >/dev/null && \
           test -z \"\$(find '$dpkg_root' -path '*/var/lib/dpkg' -prune -o -type f -print)\""
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
