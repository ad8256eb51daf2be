#!/usr/bin/env bash
# Checks the Debian package and the install rules from the outside.
#
#   check_package.sh build    BUILD SCRATCH              makes the package with cpack
#   check_package.sh contents BUILD SCRATCH DIR GROUP VERSION DOCS...
#   check_package.sh lintian  BUILD SCRATCH
#   check_package.sh scripts  BUILD SCRATCH DIR GROUP
#   check_package.sh install  BUILD SCRATCH DIR SOURCE
#   check_package.sh folder   BUILD SCRATCH PROBE        (as root; exit 77 otherwise)
#   check_package.sh setup    BUILD SCRATCH SETUP_SCRIPT GROUP
#   check_package.sh wakealarm BUILD SCRATCH
#
# BUILD is the build tree, SCRATCH a folder of the test's own, DIR the program
# folder and GROUP the group the package is configured with. Nothing here
# installs the package or starts the programs: the package is unpacked with
# dpkg -x into SCRATCH, and the maintainer scripts run against SCRATCH through
# DPKG_ROOT, with the commands that would change users, groups or dpkg's
# database replaced by recording stand-ins and, when run as root, as the
# unprivileged user nobody so that a path that misses DPKG_ROOT cannot reach
# the real system.
#
# The checkout, and with it BUILD and SCRATCH, may sit under a folder that only
# its owner may enter (root's home, a mktemp -d folder), and its path may hold
# spaces or Japanese. So whatever runs as another user runs in a folder of its
# own under the system's temporary folder (not $TMPDIR, which may be private
# too), with what it needs copied in; the folder goes when the step ends.
set -euo pipefail

step=$1 build=$2 scratch=$3
shift 3
# Every step has its own scratch folder; the package sits beside them.
pkgdir="$(dirname "$scratch")/pkg"
mkdir -p "$scratch"

away=""
trap '[ -z "$away" ] || rm -rf "$away"' EXIT
# Makes $away: empty, enterable and readable by everyone, writable by root only.
make_away() {
  away=$(mktemp -d /tmp/zetrin-check.XXXXXXXX)
  chmod 0755 "$away"
}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() {  # check MESSAGE COMMAND...
  local message=$1; shift
  "$@" || fail "$message"
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

the_deb() {
  local debs=("$pkgdir"/*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "expected exactly one package in $pkgdir, found: ${debs[*]}" >&2
    exit 1
  fi
  echo "${debs[0]}"
}

mode_of() { stat -c %a "$1"; }
not() { ! "$@"; }
# Every line ends in CRLF, the last one included.
crlf_only() { [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" = '\r\n' ] && not grep -q -v $'\r$' "$1"; }

# Runs a command as nobody when we are root, so that it can write only what
# nobody owns (the scratch folders); as another user it runs as that user.
unprivileged() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- \
      env PATH="$PATH" HOME="${away:-/nonexistent}" "$@"
  else
    "$@"
  fi
}
give_to_nobody() {
  if [ "$(id -u)" -eq 0 ]; then chown -R nobody:nogroup "$@"; fi
}

case "$step" in
# ---------------------------------------------------------------------------
build)
  rm -rf "$pkgdir"
  mkdir -p "$pkgdir"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$pkgdir"
  the_deb >/dev/null
  ;;

# ---------------------------------------------------------------------------
contents)
  dir=$1 group=$2 version=$3
  shift 3
  deb=$(the_deb)
  root="$scratch/root"
  rm -rf "$root"
  mkdir -p "$root"
  dpkg -x "$deb" "$root"
  rel=${dir#/}

  # Both real programs and nothing else; the settings file is not a package file.
  actual=$(cd "$root/$rel" && ls -A | sort)
  expected=$(printf '%s\n' Zetrin_121 Zetrin設定_121 | sort)
  check "$dir holds exactly the two programs, found: $actual" [ "$actual" = "$expected" ]
  for program in Zetrin_121 Zetrin設定_121; do
    packaged="$root/$rel/$program"
    [ -f "$packaged" ] || { fail "$dir/$program missing"; continue; }
    check "$program mode $(mode_of "$packaged"), expected 755" [ "$(mode_of "$packaged")" = 755 ]
    # The package must carry the build that links the Linux platform (bin/),
    # stripped, never the simulated-system build (sim/).
    strip -o "$scratch/$program.real" "$build/bin/$program"
    check "$program is not the stripped real build from bin/" cmp -s "$packaged" "$scratch/$program.real"
    if [ -f "$build/sim/$program" ]; then
      strip -o "$scratch/$program.sim" "$build/sim/$program"
      if cmp -s "$scratch/$program.sim" "$scratch/$program.real"; then
        echo "note: $program: the bin/ and sim/ builds are still byte-identical"
      else
        check "$program is the simulated build" not cmp -s "$packaged" "$scratch/$program.sim"
      fi
    fi
    if readelf -d "$packaged" | grep -q -E 'RPATH|RUNPATH'; then
      fail "$program keeps a run path into the build tree"
    fi
  done

  # The first settings file: CP932 with CRLF line ends, as the programs write it.
  template="$root/usr/share/zetrin/Zetrin設定.ini"
  if [ -f "$template" ]; then
    check "settings template mode $(mode_of "$template")" [ "$(mode_of "$template")" = 644 ]
    check "settings template has a line without CRLF" crlf_only "$template"
    check "settings template is not CP932 text" iconv -f CP932 -t UTF-8 "$template" -o /dev/null
    text=$(iconv -f CP932 -t UTF-8 "$template" | tr -d '\r')
    for line in '[NTPサーバー]' '[起動時調整時間]' '[休日不在]' '[タスクトレイ]'; do
      check "settings template lacks $line" grep -qxF "$line" <<<"$text"
    done
    # A timetable in the first file would power a new PC off at some office's
    # hours before anyone has looked at it.
    check "settings template holds a timetable" not grep -q "起動終了時刻" <<<"$text"
  else
    fail "settings template usr/share/zetrin/Zetrin設定.ini missing"
  fi

  # polkit: the JavaScript rules of polkitd 122 (Debian 12); no .pkla.
  rule="$root/usr/share/polkit-1/rules.d/60-zetrin.rules"
  check "polkit rule missing" [ -f "$rule" ]
  check "polkit rule names another group" grep -qF "isInGroup(\"$group\")" "$rule"
  check "something in the package still holds a @placeholder@" \
    not grep -rIl "@[A-Z_]*@" "$root"

  # Desktop entries: valid, and pointing at programs and icons the package holds.
  menu="$root/usr/share/applications/zetrin-settings.desktop"
  autostart="$root/usr/share/zetrin/zetrin-autostart.desktop"
  check "autostart entry is installed where it would start by itself" \
    [ -z "$(find "$root" -path "*autostart/*")" ]
  for entry in "$menu" "$autostart"; do
    [ -f "$entry" ] || { fail "${entry#"$root"} missing"; continue; }
    check "${entry#"$root"}: desktop-file-validate" desktop-file-validate "$entry"
    exec_path=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    check "${entry#"$root"}: Exec=$exec_path is not a program of the package" [ -x "$root$exec_path" ]
    check "${entry#"$root"}: Exec=$exec_path is outside $dir" [ "$(dirname "$exec_path")" = "$dir" ]
    svg="$root/usr/share/icons/hicolor/scalable/apps/$icon.svg"
    check "${entry#"$root"}: icon $icon missing" [ -f "$svg" ]
    check "${entry#"$root"}: icon $icon is not well-formed SVG" \
      python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); sys.exit(d.documentElement.tagName != "svg")' "$svg"
  done
  check "menu entry starts the scheduler instead of the editor" \
    [ "$(sed -n 's/^Exec=//p' "$menu")" = "$dir/Zetrin設定_121" ]
  check "autostart entry does not start the scheduler" \
    [ "$(sed -n 's/^Exec=//p' "$autostart")" = "$dir/Zetrin_121" ]

  # Documentation and the files Debian asks for.
  docdir="$root/usr/share/doc/zetrin"
  check "copyright file missing" [ -s "$docdir/copyright" ]
  check "changelog.gz is not gzip" gzip -t "$docdir/changelog.gz"
  check "changelog's latest entry is not version $version" \
    bash -c 'gzip -dc "$1" | head -1 | grep -qF "zetrin ($2)"' _ "$docdir/changelog.gz" "$version"
  for doc in "$@"; do
    name=$(basename "$doc")
    check "$name not shipped in /usr/share/doc/zetrin" cmp -s "$doc" "$docdir/$name"
    # Every path the deployment guide's file table names as coming with the
    # package is there; those made at set-up are checked by the scripts step.
    while IFS= read -r path; do
      check "$name lists $path, which the package lacks" [ -e "$root$path" ]
    done < <(grep -E '^\| `/[^`]*` \|.*\| (package|パッケージ) \|$' "$doc" | sed -E 's/^\| `([^`]*)`.*/\1/')
    listed=$(grep -c -E '^\| `/[^`]*` \|.*\| (package|パッケージ) \|$' "$doc" || true)
    check "$name lists no packaged files in its file table" [ "$listed" -ge 8 ]
  done
  if [ $# -eq 2 ]; then
    paths() { grep -E '^\| `/' "$1" | sed -E 's/^\| `([^`]*)`.*/\1/' | sort; }
    check "the English and Japanese guides list different files" \
      cmp -s <(paths "$1") <(paths "$2")
  fi

  # Control data.
  field() { dpkg-deb -f "$deb" "$1"; }
  check "Package is $(field Package)" [ "$(field Package)" = zetrin ]
  check "Version is $(field Version), expected $version" [ "$(field Version)" = "$version" ]
  check "Architecture is $(field Architecture)" [ "$(field Architecture)" = "$(dpkg --print-architecture)" ]
  check "Maintainer is not 'name <address>': $(field Maintainer)" \
    bash -c '[[ $1 =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]' _ "$(field Maintainer)"
  check "no Installed-Size" [ -n "$(field Installed-Size)" ]
  depends=$(field Depends)
  depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | sort -u)
  for needed in libqt6core6 libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n systemd polkitd adduser; do
    check "Depends lacks $needed: $depends" grep -qxF "$needed" <<<"$depends_names"
  done
  # Every library the programs link comes from a package the package depends on.
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
  for program in Zetrin_121 Zetrin設定_121; do
    for soname in $(readelf -d "$root/$rel/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      # (awk reads all of its input: an early exit would break the pipe.)
      lib=$(ldconfig -p | awk -v s="$soname" -v ma="/$multiarch/" \
        '$1 == s && index($NF, ma) && !found { print $NF; found = 1 }')
      owner=""
      for candidate in "$lib" "$(readlink -f "$lib")" "/usr${lib}" "${lib#/usr}"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 { print $1 }' || true)
        [ -z "$owner" ] || break
      done
      if [ -z "$owner" ]; then
        fail "$program: no package owns $soname ($lib)"
      else
        check "$program links $soname from $owner, which Depends lacks" grep -qxF "$owner" <<<"$depends_names"
      fi
    done
  done

  # Maintainer scripts.
  control="$scratch/control"
  rm -rf "$control"
  dpkg-deb -e "$deb" "$control"
  for script in postinst postrm; do
    [ -f "$control/$script" ] || { fail "$script missing"; continue; }
    check "$script mode $(mode_of "$control/$script"), expected 755" [ "$(mode_of "$control/$script")" = 755 ]
    check "$script: sh -n" sh -n "$control/$script"
  done
  finish
  ;;

# ---------------------------------------------------------------------------
lintian)
  deb=$(the_deb)
  report="$scratch/lintian.txt"
  mkdir -p "$scratch"
  # lintian exits non-zero on errors; its report decides here.
  rc=0
  lintian --fail-on error --show-overrides --tag-display-limit 0 "$deb" >"$report" 2>&1 || rc=$?
  cat "$report"
  # 1: lintian itself failed; 2 also comes from an overridden error, so the
  # report's E: lines decide.
  check "lintian did not run (exit $rc)" [ "$rc" -ne 1 ]
  if grep -q '^E: ' "$report"; then
    fail "lintian reports errors"
  fi
  # One override only, for the folder under /opt (see the package's override file).
  if grep '^O: ' "$report" | grep -v -q ': dir-or-file-in-opt '; then
    fail "lintian overrides more than dir-or-file-in-opt"
  fi
  finish
  ;;

# ---------------------------------------------------------------------------
scripts)
  dir=$1 group=$2
  deb=$(the_deb)
  make_away
  work="$away/scripts"
  mkdir -p "$work/root" "$work/state" "$work/bin"
  dpkg -x "$deb" "$work/root"
  dpkg-deb -e "$deb" "$work/control"
  root="$work/root" state="$work/state" log="$work/state/log"
  touch "$state/groups" "$state/overrides" "$log"
  folder="$root$dir"
  settings="$folder/Zetrin設定.ini"
  template="$root/usr/share/zetrin/Zetrin設定.ini"

  # Stand-ins, each recording its call; their state lives in $state.
  cat >"$work/bin/getent" <<'EOF'
#!/bin/sh
[ "$1" = group ] && grep -qxF "$2" "$ZSTATE/groups"
EOF
  cat >"$work/bin/addgroup" <<'EOF'
#!/bin/sh
echo "addgroup $*" >>"$ZSTATE/log"
for last; do :; done
echo "$last" >>"$ZSTATE/groups"
EOF
  cat >"$work/bin/delgroup" <<'EOF'
#!/bin/sh
echo "delgroup $*" >>"$ZSTATE/log"
for last; do :; done
grep -vxF "$last" "$ZSTATE/groups" >"$ZSTATE/groups.new" || true
mv "$ZSTATE/groups.new" "$ZSTATE/groups"
EOF
  cat >"$work/bin/chown" <<'EOF'
#!/bin/sh
echo "chown $*" >>"$ZSTATE/log"
EOF
  cat >"$work/bin/systemctl" <<'EOF'
#!/bin/sh
echo "systemctl $*" >>"$ZSTATE/log"
EOF
  cat >"$work/bin/dpkg-statoverride" <<'EOF'
#!/bin/sh
echo "dpkg-statoverride $*" >>"$ZSTATE/log"
case "$1" in
  --list) grep -q " $2\$" "$ZSTATE/overrides" ;;
  --update)
    [ "$2" = --add ] || exit 2
    echo "$3 $4 $5 $6" >>"$ZSTATE/overrides"
    chmod "$5" "$DPKG_ROOT$6" ;;
  --remove)
    grep -v " $2\$" "$ZSTATE/overrides" >"$ZSTATE/overrides.new" || true
    mv "$ZSTATE/overrides.new" "$ZSTATE/overrides" ;;
  *) exit 2 ;;
esac
EOF
  chmod 755 "$work/bin"/*
  give_to_nobody "$work"

  # run SCRIPT ARGS...: a maintainer script against the scratch root; without
  # /usr/sbin in PATH only the stand-ins can change users and groups.
  run() {
    local script=$1; shift
    unprivileged env DPKG_ROOT="$root" ZSTATE="$state" PATH="$work/bin:/usr/bin:/bin" \
      "$work/control/$script" "$@" >"$work/out" 2>&1
  }
  run_ok() {
    run "$@" || { fail "$* failed:"; cat "$work/out" >&2; }
  }
  calls() { grep -c -F "$1" "$log" || true; }

  # 1. First install.
  run_ok postinst configure ""
  check "group not created: $(cat "$log")" grep -qxF "addgroup --system $group" "$log"
  check "no override root $group 2775 $dir: $(cat "$state/overrides")" \
    grep -qxF "root $group 2775 $dir" "$state/overrides"
  check "program folder mode $(mode_of "$folder"), expected 2775" [ "$(mode_of "$folder")" = 2775 ]
  check "first settings file not made" [ -f "$settings" ]
  check "first settings file differs from the template" cmp -s "$settings" "$template"
  check "settings file mode $(mode_of "$settings" 2>/dev/null), expected 664" [ "$(mode_of "$settings")" = 664 ]
  check "settings file not given to root:$group: $(cat "$log")" \
    grep -qxF "chown root:$group $settings.dpkg-new" "$log"
  check "a half-made settings file is left: $(ls -A "$folder")" [ ! -e "$settings.dpkg-new" ]
  check "postinst does not say how to add the user: $(cat "$work/out")" \
    grep -qF "adduser USER $group" "$work/out"

  # 2. Upgrade: the office's settings stay as they are; nothing is made twice.
  printf '[次回起動]\r\n時刻=8:30\r\n' | iconv -f UTF-8 -t CP932 >>"$settings"
  cp "$settings" "$work/settings.before"
  run_ok postinst configure 1.2.0
  check "upgrade changed the settings file" cmp -s "$settings" "$work/settings.before"
  check "group created twice" [ "$(calls addgroup)" = 1 ]
  check "override added twice" [ "$(calls 'dpkg-statoverride --update')" = 1 ]
  check "upgrade repeats the first-install notice" not grep -q adduser "$work/out"

  # 3. A removed settings file is made again; an override of the administrator's wins.
  rm "$settings"
  echo "root staff 2770 $dir" >"$state/overrides"
  run_ok postinst configure 1.2.1
  check "settings file not made again" cmp -s "$settings" "$template"
  check "the administrator's override was replaced: $(cat "$state/overrides")" \
    [ "$(cat "$state/overrides")" = "root staff 2770 $dir" ]
  echo "root $group 2775 $dir" >"$state/overrides"

  # 4. Remove keeps the office's data.
  printf 'log\r\n' >"$folder/NTP_Error.txt"
  run_ok postrm remove
  check "remove took the settings file" [ -f "$settings" ]
  check "remove took the log" [ -f "$folder/NTP_Error.txt" ]
  check "remove took the group" grep -qxF "$group" "$state/groups"
  check "remove took the override" grep -q " $dir\$" "$state/overrides"

  # 5. Purge with a file of someone else's in the folder: ours go, the folder stays.
  rm -f "$folder/Zetrin_121" "$folder/Zetrin設定_121"   # dpkg takes the package's files first
  : >"$folder/Zetrin予定表.xls"
  : >"$folder/.Zetrin設定.ini.tmp"
  : >"$folder/Zetrin設定.ini.k3Xz9Q"
  : >"$folder/notes.txt"
  run_ok postrm purge
  check "purge left: $(ls -A "$folder")" [ "$(ls -A "$folder")" = notes.txt ]
  check "purge does not say what it left" grep -qF "$dir" "$work/out"
  check "purge kept the override: $(cat "$state/overrides")" [ ! -s "$state/overrides" ]
  check "purge kept the group" not grep -qxF "$group" "$state/groups"
  check "purge did not delete a system group only: $(cat "$log")" grep -qxF "delgroup --system $group" "$log"

  # 6. Purge again once adduser is gone: the folder goes, nothing fails.
  rm "$folder/notes.txt" "$work/bin/delgroup"
  echo "$group" >>"$state/groups"
  run_ok postrm purge
  check "purge left the empty folder" [ ! -e "$folder" ]

  check "postinst accepted an unknown action" not run postinst bogus
  # Installing into another root must not reach the running system's manager.
  check "a script called systemctl with DPKG_ROOT set: $(grep systemctl "$log" || true)" \
    not grep -q systemctl "$log"
  finish
  ;;

# ---------------------------------------------------------------------------
install)
  dir=$1 source=$2
  deb=$(the_deb)
  make_away
  dest="$away/destdir"
  rm -rf "$scratch/pkgroot"
  mkdir -p "$dest" "$scratch/pkgroot"
  dpkg -x "$deb" "$scratch/pkgroot"
  # The install scripts and what they name, copied where the installing user
  # reaches them; cmake --install also writes its list of files beside them.
  python3 "$(dirname "$0")/relocate_install.py" "$build" "$source" "$away/tree"
  give_to_nobody "$away"
  # All components, the live-system set-up included: with DESTDIR it must only
  # say that it leaves the system alone.
  unprivileged env DESTDIR="$dest" cmake --install "$away/tree/build" --prefix /usr >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
  check "the set-up did not notice the staged install: $(cat "$scratch/install.log")" \
    grep -q "staged install into $dest" "$scratch/install.log"
  list() { (cd "$1" && find . \( -type f -o -type l \) | sort); }
  # Same files as the package, apart from what only a Debian package needs.
  check "cmake --install and the package differ: $(diff <(list "$dest") <(list "$scratch/pkgroot") || true)" \
    cmp -s <(list "$dest" | grep -v -e '^./usr/share/lintian/') <(list "$scratch/pkgroot" | grep -v -e '^./usr/share/lintian/')
  for program in Zetrin_121 Zetrin設定_121; do
    check "cmake --install: $program not in $dir" [ -x "$dest$dir/$program" ]
  done
  finish
  ;;

# ---------------------------------------------------------------------------
setup)
  # The live-system set-up that cmake --install runs, against a scratch folder,
  # with stand-ins for id, getent, groupadd and chown.
  setup_script=$1 group=$2
  deb=$(the_deb)
  make_away
  work="$away/setup"
  mkdir -p "$work/pkg" "$work/bin" "$work/state" "$work/opt/zetrin" "$work/local/share/polkit-1/rules.d"
  dpkg -x "$deb" "$work/pkg"
  template="$work/pkg/usr/share/zetrin/Zetrin設定.ini"
  rule="$work/local/share/polkit-1/rules.d/60-zetrin.rules"
  cp "$work/pkg/usr/share/polkit-1/rules.d/60-zetrin.rules" "$rule"
  folder="$work/opt/zetrin" settings="$work/opt/zetrin/Zetrin設定.ini"
  admin_dir="$work/etc/polkit-1/rules.d"
  state="$work/state" log="$work/state/log"
  touch "$state/groups" "$log"
  echo 0 >"$state/uid"
  cat >"$work/bin/id" <<'EOF_STUB'
#!/bin/sh
[ "$1" = -u ] && cat "$ZSTATE/uid"
EOF_STUB
  cat >"$work/bin/getent" <<'EOF_STUB'
#!/bin/sh
[ "$1" = group ] && grep -qxF "$2" "$ZSTATE/groups"
EOF_STUB
  cat >"$work/bin/groupadd" <<'EOF_STUB'
#!/bin/sh
echo "groupadd $*" >>"$ZSTATE/log"
for last; do :; done
echo "$last" >>"$ZSTATE/groups"
EOF_STUB
  cat >"$work/bin/chown" <<'EOF_STUB'
#!/bin/sh
echo "chown $*" >>"$ZSTATE/log"
EOF_STUB
  chmod 755 "$work/bin"/*
  cp "$setup_script" "$work/SystemSetup.cmake"
  setup_script="$work/SystemSetup.cmake"
  give_to_nobody "$work"
  setup() {  # setup [VAR=VALUE...] [-DNAME=VALUE...]
    local envs=() defs=()
    for a; do case "$a" in -D*) defs+=("$a") ;; *) envs+=("$a") ;; esac; done
    unprivileged env ZSTATE="$state" PATH="$work/bin:/usr/bin:/bin" "${envs[@]}" \
      cmake -DZETRIN_INSTALL_DIR="$folder" -DZETRIN_GROUP="$group" \
        -DZETRIN_SETTINGS_TEMPLATE="$template" -DZETRIN_POLKIT_RULE="$rule" \
        -DZETRIN_POLKIT_ADMIN_DIR="$admin_dir" "${defs[@]}" -P "$setup_script" >"$work/out" 2>&1
  }
  setup_ok() { setup "$@" || { fail "set-up $* failed:"; cat "$work/out" >&2; }; }

  # A staged install and an install by a normal user change nothing.
  setup_ok DESTDIR="$work/stage"
  check "staged install was not noticed: $(cat "$work/out")" grep -q "staged install" "$work/out"
  echo 1000 >"$state/uid"
  setup_ok
  check "an install as a normal user does not say the set-up is missing" grep -q "not installing as root" "$work/out"
  check "staged or normal-user installs changed things: $(cat "$log")" [ ! -s "$log" ]
  check "staged or normal-user installs made a settings file" [ ! -e "$settings" ]
  echo 0 >"$state/uid"

  # First install as root.
  setup_ok
  check "group not created: $(cat "$log")" grep -qxF "groupadd --system $group" "$log"
  check "folder not given to root:$group: $(cat "$log")" grep -qxF "chown root:$group $folder" "$log"
  check "folder mode $(mode_of "$folder"), expected 2775" [ "$(mode_of "$folder")" = 2775 ]
  check "first settings file not made" cmp -s "$settings" "$template"
  check "settings file mode $(mode_of "$settings" 2>/dev/null), expected 664" [ "$(mode_of "$settings")" = 664 ]
  check "settings file not given to root:$group: $(cat "$log")" grep -qxF "chown root:$group $settings" "$log"
  check "rule under /usr/local not copied where polkit reads it" cmp -s "$rule" "$admin_dir/60-zetrin.rules"
  check "no word on adding the user: $(cat "$work/out")" grep -qF "adduser USER $group" "$work/out"

  # Installing again keeps the office's settings and makes nothing twice.
  printf '[次回起動]\r\n時刻=8:30\r\n' | iconv -f UTF-8 -t CP932 >>"$settings"
  cp "$settings" "$work/settings.before"
  setup_ok
  check "a second install changed the settings file" cmp -s "$settings" "$work/settings.before"
  check "group created twice" [ "$(grep -c groupadd "$log")" = 1 ]

  # With the rule where polkit reads it already, nothing is copied.
  rm -rf "$work/etc"
  setup_ok -DZETRIN_POLKIT_RULE=/usr/share/polkit-1/rules.d/60-zetrin.rules
  check "a rule under /usr/share was copied as well" [ ! -e "$admin_dir" ]
  finish
  ;;

# ---------------------------------------------------------------------------
folder)
  # The program folder as postinst leaves it (root:<group> 2775, the settings file
  # root:<group> 0664), written through the programs' settings writer by users
  # that exist only as numbers: two members of the group and one outsider.
  probe=$1
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: trying other users' rights needs root"
    exit 77
  fi
  deb=$(the_deb)
  group_id=64999 member_a=64998 member_b=64997 outsider=64996
  make_away
  rm -rf "$scratch/root"
  mkdir -p "$scratch/root" "$away/folder"
  dpkg -x "$deb" "$scratch/root"
  install -m 0755 "$probe" "$away/probe"
  probe="$away/probe"
  folder="$away/folder"
  settings="$folder/Zetrin設定.ini"
  cp "$scratch/root/usr/share/zetrin/Zetrin設定.ini" "$settings"
  chown "0:$group_id" "$folder" "$settings"
  chmod 2775 "$folder"
  chmod 0664 "$settings"
  as() {  # as UID [GID] -- probe arguments
    local uid=$1 groups=(--clear-groups); shift
    if [ "$1" != -- ]; then groups=(--groups="$1"); shift; fi
    shift
    setpriv --reuid="$uid" --regid=65534 "${groups[@]}" --reset-env -- \
      "$probe" "$@" >"$away/probe.out" 2>&1
  }
  # 時刻 of [次回起動]; [一日の区切り] has a 時刻 too.
  next_start() {
    iconv -f CP932 -t UTF-8 "$settings" | tr -d '\r' |
      awk -F= '/^\[/ { in_section = ($0 == "[次回起動]") } in_section && $1 == "時刻" { print $2 }'
  }

  check "a member cannot write the settings file: $(cat "$away/probe.out" 2>/dev/null)" \
    as "$member_a" "$group_id" -- "$settings" 次回起動 時刻 8:30
  check "the member's write did not land: $(next_start)" [ "$(next_start)" = 8:30 ]
  check "the settings file left the group: $(stat -c '%u:%g' "$settings")" \
    [ "$(stat -c %g "$settings")" = "$group_id" ]
  check "the settings file mode became $(mode_of "$settings")" [ "$(mode_of "$settings")" = 664 ]
  check "another member cannot write the file the first one replaced: $(cat "$away/probe.out")" \
    as "$member_b" "$group_id" -- "$settings" 次回起動 時刻 9:15
  check "the second member's write did not land: $(next_start)" [ "$(next_start)" = 9:15 ]
  check "the settings file left the group: $(stat -c '%u:%g' "$settings")" \
    [ "$(stat -c %g "$settings")" = "$group_id" ]
  check "an outsider could write the settings file" \
    not as "$outsider" -- "$settings" 次回起動 時刻 7:00
  check "the outsider changed the settings: $(next_start)" [ "$(next_start)" = 9:15 ]
  check "writes left files behind: $(ls -A "$folder")" [ "$(ls -A "$folder")" = Zetrin設定.ini ]
  check "the folder lost its owner or mode: $(stat -c '%u:%g %a' "$folder")" \
    [ "$(stat -c '%u:%g %a' "$folder")" = "0:$group_id 2775" ]
  finish
  ;;

# ---------------------------------------------------------------------------
wakealarm)
  # The wake-alarm unit as systemd would load it from the package, and the
  # moments its helper takes and refuses. rtcwake is a recording stand-in, and
  # the real one runs only with --dry-run: nothing here sets the PC's alarm.
  deb=$(the_deb)
  root="$scratch/root"
  rm -rf "$root" "$scratch/bin"
  mkdir -p "$root" "$scratch/bin"
  dpkg -x "$deb" "$root"
  unit_file="$root/lib/systemd/system/zetrin-wakealarm@.service"
  helper_path=/usr/lib/zetrin/zetrin-wakealarm
  helper="$root$helper_path"
  check "unit missing" [ -f "$unit_file" ]
  check "helper missing or not executable" [ -x "$helper" ]
  check "helper mode $(mode_of "$helper"), expected 755" [ "$(mode_of "$helper")" = 755 ]
  check "unit does not hand the instance, and only it, to the helper: $(grep '^ExecStart=' "$unit_file")" \
    [ "$(grep '^ExecStart=' "$unit_file")" = "ExecStart=$helper_path %i" ]
  check "unit is enabled by something" not grep -q '^\[Install\]' "$unit_file"

  # systemd-analyze resolves the unit's dependencies inside the root: the
  # machine's own units stand in for the rest of the system.
  cp -a /lib/systemd/system/. "$root/lib/systemd/system/"
  instance="zetrin-wakealarm@$(( $(date +%s) + 3600 )).service"
  verify() { systemd-analyze verify --root="$root" "$instance" >"$scratch/verify.out" 2>&1 && [ ! -s "$scratch/verify.out" ]; }
  check "systemd-analyze verify: $(cat "$scratch/verify.out" 2>/dev/null)" verify
  # The check itself must notice a helper that cannot run.
  chmod 644 "$helper"
  check "systemd-analyze verify accepts a helper that cannot run" not verify
  chmod 755 "$helper"

  cat >"$scratch/bin/rtcwake" <<'EOF'
#!/bin/sh
echo "$*" >>"$ZRECORD"
EOF
  chmod 755 "$scratch/bin/rtcwake"
  record="$scratch/rtcwake.calls"
  helper_run() {  # helper_run ARGS...: exit code of the helper, rtcwake recorded
    rm -f "$record"
    ZRECORD="$record" PATH="$scratch/bin:/usr/bin:/bin" "$helper" "$@" >"$scratch/helper.out" 2>&1
  }
  now=$(date +%s)
  week=$((8 * 24 * 3600))
  for good in $((now + 120)) $((now + week - 120)); do
    check "helper refused $good: $(cat "$scratch/helper.out")" helper_run "$good" --dry-run
    check "helper did not ask rtcwake for $good: $(cat "$record" 2>/dev/null)" \
      [ "$(cat "$record" 2>/dev/null)" = "--dry-run -m no -t $good" ]
  done
  check "helper refused a moment without --dry-run" helper_run $((now + 600))
  check "helper asked rtcwake: $(cat "$record" 2>/dev/null)" [ "$(cat "$record" 2>/dev/null)" = "-m no -t $((now + 600))" ]
  for bad in "" abc -5 +$((now + 600)) 0$((now + 600)) "$((now + 600)) " 1e9 $((now - 10)) $((now + week + 120)) \
      12345678901234567890 "$((now + 600));reboot"; do
    check "helper took '$bad'" not helper_run "$bad"
    check "helper called rtcwake for '$bad': $(cat "$record" 2>/dev/null)" [ ! -e "$record" ]
    check "helper gave no reason for '$bad'" grep -q "alarm is left as it was" "$scratch/helper.out"
  done
  # An RTC that refuses the moment fails the unit, and the journal says so.
  printf '#!/bin/sh\necho "rtcwake: set rtc wake alarm failed: Invalid argument" >&2\nexit 1\n' >"$scratch/bin/rtcwake"
  check "helper took what the RTC refused" not helper_run $((now + 3 * 24 * 3600))
  check "helper did not say the RTC refused: $(cat "$scratch/helper.out")" \
    grep -q "the RTC did not take the alarm at $((now + 3 * 24 * 3600))" "$scratch/helper.out"
  check "helper hid rtcwake's reason: $(cat "$scratch/helper.out")" grep -q "Invalid argument" "$scratch/helper.out"
  printf '#!/bin/sh\necho "$*" >>"$ZRECORD"\n' >"$scratch/bin/rtcwake"
  check "helper took an unknown option" not helper_run $((now + 600)) --force
  check "helper called rtcwake for an unknown option" [ ! -e "$record" ]
  check "helper took a second moment" not helper_run $((now + 600)) $((now + 700))
  check "helper called rtcwake for a second moment" [ ! -e "$record" ]

  # The real rtcwake, which only looks with --dry-run; a machine without an RTC
  # (a container) has nothing to look at.
  if [ -e /dev/rtc0 ]; then
    check "rtcwake --dry-run failed: $(cat "$scratch/helper.out")" \
      env PATH=/usr/sbin:/usr/bin:/sbin:/bin "$helper" $((now + 600)) --dry-run
  else
    echo "note: no /dev/rtc0 here, the real rtcwake --dry-run was not run"
  fi
  finish
  ;;

*)
  echo "unknown step $step" >&2
  exit 2
  ;;
esac
