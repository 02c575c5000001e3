#!/usr/bin/env bash
# The .deb as a user meets it: built from this build with cpack, installed
# with apt (which resolves its dependencies) into a copy of a clean Debian 12
# root, then run inside as an unprivileged user: tarnwick-cli --version,
# tarnwick-cli ports and a read against a simulated module (this build's
# module_sim, copied in, on a pseudo-terminal it opens inside), and the
# window from /usr/bin on an Xvfb of the test's own (its socket bound in),
# checked mapped and viewable, then ended with TERM. Nothing may be written
# outside the user's home (a listing of the root before and after the runs,
# /proc, /dev, /sys and /tmp left out).
#
# The clean root (mmdebstrap, minbase, from the mirror this machine's apt
# uses) is made once and kept as $TARNWICK_CACHE/debian12-root.tar (default
# /var/cache/tarnwick), the packages apt fetched into it in debian12-apt/, so
# a later run fetches nothing. Every mount is made in a mount namespace of
# the test's own (unshare), which ends with it.
#
# usage: debian_root_test.sh BUILD_DIR BIN_DIR [SCREENSHOT] (BIN_DIR: the
# build's programs, module_sim among them; SCREENSHOT: where to keep the
# screen with the window on it)
# Exit 77 (skipped, with the reason on stdout) where it cannot run: not root,
# no mmdebstrap, unshare, Xvfb or xwininfo, no Debian mirror in the apt
# sources or none that answers.
set -euo pipefail

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# ---------------------------------------------------------------- inside
# Runs in the mount namespace: $2 the root copy, $3 the .deb, $4 the
# simulator, $5 the apt archive cache, $6 the X display number.
if [ "${1:-}" = --inside ]; then
  r=$2 deb=$3 sim=$4 archives=$5 display=$6
  mount -t proc proc "$r/proc"
  mount --rbind /dev "$r/dev"
  mount --make-rslave "$r/dev"
  mount --rbind -o ro /sys "$r/sys"
  mount --make-rslave "$r/sys"
  mkdir -p "$r/var/cache/apt/archives/partial" "$r/tmp/.X11-unix"
  mount --bind "$archives" "$r/var/cache/apt/archives"
  mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  cp "$deb" "$r/tmp/tarnwick.deb"
  mkdir -p "$r/opt/tw-test"
  cp "$sim" "$r/opt/tw-test/module_sim"
  in_root() { chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
  user_env=(PATH=/usr/bin:/bin HOME=/home/tw USER=tw LOGNAME=tw LANG=C.UTF-8 TARNWICK_SIM_DIR=/tmp/tarnwick-sim
    DISPLAY=":$display")
  as_user() { chroot --userspec=tw:tw "$r" /usr/bin/env -i "${user_env[@]}" "$@"; }

  # The archive cache is shared by every run on this machine: one apt at a
  # time in it (apt's own lock fails at once when another holds it).
  exec 9> "$archives/.tw-install.lock"
  flock -w 600 9 || fail "another run kept the apt archive cache for 10 minutes"
  t=$(now)
  # The package lists in the cached root may have aged past the mirror.
  if ! in_root apt-get install -y -q --no-install-recommends /tmp/tarnwick.deb > /tmp/tw-apt.$$ 2>&1; then
    in_root apt-get update -q > /dev/null
    in_root apt-get install -y -q --no-install-recommends /tmp/tarnwick.deb > /tmp/tw-apt.$$ 2>&1 ||
      { cat /tmp/tw-apt.$$; fail "apt could not install the package"; }
  fi
  echo "apt: installed with $(grep -c '^Unpacking' /tmp/tw-apt.$$) packages unpacked in $(since "$t") s"
  # What the package recommends is there to be had on Debian 12 (a name that
  # only the package mentions counts as a package with no version).
  recommended=$(in_root dpkg-deb -f /tmp/tarnwick.deb Recommends)
  [ -n "$recommended" ] || fail "dpkg-deb in the root read no Recommends"
  for name in $(echo "$recommended" | tr ',|' '\n\n' | sed 's/(.*)//'); do
    [ -n "$(in_root apt-cache madison "$name")" ] || fail "Debian 12 has no $name, which the package recommends"
  done
  rm -f /tmp/tw-apt.$$
  exec 9>&-
  in_root useradd --create-home --uid 4242 --user-group tw

  # The archive cache is the machine's, mounted in and shared with other runs.
  listing() {
    in_root find / -xdev \( -path /proc -o -path /dev -o -path /sys -o -path /tmp -o -path /home/tw \
      -o -path /var/cache/apt/archives \) -prune \
      -o -printf '%p %y %m %s %T@\n' | LC_ALL=C sort
  }
  listing > "$r/../before"

  t=$(now)
  version=$(as_user /usr/bin/tarnwick-cli --version) || fail "tarnwick-cli --version"
  [ "$version" = "tarnwick-cli $TW_VERSION" ] || fail "--version said '$version'"
  as_user mkdir -p /tmp/tarnwick-sim
  # Started here, not in a function: $! must be the program itself.
  chroot --userspec=tw:tw "$r" /usr/bin/env -i "${user_env[@]}" /opt/tw-test/module_sim --model QRN260F \
    --name ttySIM-QRN260F > "$r/../sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -e "$r/tmp/tarnwick-sim/ttySIM-QRN260F" ] && break; sleep 0.1; done
  ports=$(as_user /usr/bin/tarnwick-cli ports) || fail "tarnwick-cli ports"
  echo "$ports" | grep -q "^ttySIM-QRN260F	/tmp/tarnwick-sim/ttySIM-QRN260F	simulated" ||
    fail "ports did not list the simulator: $ports"
  as_user /usr/bin/tarnwick-cli -q read --model QRN260F --port ttySIM-QRN260F -o /home/tw/line.json ||
    fail "tarnwick-cli read"
  grep -q '"model": "QRN260F"' "$r/home/tw/line.json" || fail "the read wrote no QRN260F configuration"
  echo "cli: --version, ports, read in $(since "$t") s"

  t=$(now)
  chroot --userspec=tw:tw "$r" /usr/bin/env -i "${user_env[@]}" /usr/bin/tarnwick > "$r/../window.out" 2>&1 &
  app_pid=$!
  mapped=""
  for _ in $(seq 300); do
    if xwininfo -display ":$display" -name Tarnwick 2> /dev/null | grep -q 'Map State: IsViewable'; then
      mapped=1
      break
    fi
    kill -0 "$app_pid" 2> /dev/null || break
    sleep 0.1
  done
  [ -n "$mapped" ] || { cat "$r/../window.out"; fail "the window never mapped"; }
  size=$(xwininfo -display ":$display" -name Tarnwick | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
  [ "$size" = 1280x750 ] || fail "the window is $size, not the program's 1280x750"
  echo "window: mapped after $(since "$t") s"
  # The home page drawn: the port scanner has listed the simulator.
  for _ in $(seq 100); do grep -q ttySIM-QRN260F "$r/home/tw/.cache/tarnwick/com_list.txt" 2> /dev/null && break; sleep 0.1; done
  [ -n "${TW_SHOT:-}" ] && command -v import > /dev/null && import -display ":$display" -window root "$TW_SHOT" || true
  kill -TERM "$app_pid"
  app_code=0
  wait "$app_pid" || app_code=$?
  [ "$app_code" = 0 ] || { cat "$r/../window.out"; fail "the window ended with $app_code"; }
  kill -TERM "$sim_pid" 2> /dev/null || true
  wait "$sim_pid" 2> /dev/null || true

  listing > "$r/../after"
  if ! diff "$r/../before" "$r/../after" > "$r/../written"; then
    cat "$r/../written"
    fail "written outside the user's home (< before, > after)"
  fi
  echo "the user's files:"
  (cd "$r/home/tw" && find . -type f | grep -v '^\./\.\(bash\|profile\)' | LC_ALL=C sort | sed 's/^/  ~/; s|~\./|~/|')
  for f in .cache/tarnwick/com_list.txt .local/state/tarnwick/log/p_v_info.txt line.json; do
    [ -f "$r/home/tw/$f" ] || fail "no ~/$f"
  done
  exit 0
fi

# ---------------------------------------------------------------- outside
build=${1:?usage: debian_root_test.sh BUILD_DIR BIN_DIR [SCREENSHOT]}
build=$(cd "$build" && pwd)
bin=${2:?usage: debian_root_test.sh BUILD_DIR BIN_DIR [SCREENSHOT]}
shot=${3:-}
[ "$(id -u)" = 0 ] || skip "not root: the root is made, mounted and entered as root"
# What users get is the release build; a sanitizer's runtime and reports have
# no place in the clean root (the install test covers that build).
[ -z "${TW_SANITIZE:-}" ] || skip "a sanitizer build ($TW_SANITIZE) is not what the package ships"
for tool in mmdebstrap unshare chroot Xvfb xwininfo cpack; do
  command -v "$tool" > /dev/null || skip "no $tool (Debian mmdebstrap, util-linux, coreutils, xvfb, x11-utils, cmake)"
done
[ -f "$build/CPackConfig.cmake" ] || skip "no CPackConfig.cmake in $build"
[ -x "$bin/module_sim" ] || skip "no $bin/module_sim"

# The first mirror of the machine's apt sources that is not the security one.
mirror=$(
  {
    cat /etc/apt/sources.list 2> /dev/null | awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }'
    cat /etc/apt/sources.list.d/*.sources 2> /dev/null | awk '$1 == "URIs:" { print $2 }'
    cat /etc/apt/sources.list.d/*.list 2> /dev/null | awk '$1 == "deb" { print $2 }'
  } | grep -v -- '-security' | head -n 1 || true
)
[ -n "$mirror" ] || skip "no Debian mirror in the apt sources"

cache=${TARNWICK_CACHE:-/var/cache/tarnwick}
root_tar=$cache/debian12-root.tar
archives=$cache/debian12-apt
mkdir -p "$cache" "$archives"
start=$(now)
if [ -f "$root_tar" ]; then
  echo "root: $root_tar (cached)"
else
  t=$(now)
  rm -f "$root_tar.part"
  if ! mmdebstrap --quiet --variant=minbase --format=tar --skip=cleanup/apt/lists bookworm "$root_tar.part" "$mirror" \
    > "$cache/debian12-root.log" 2>&1; then
    tail -n 5 "$cache/debian12-root.log"
    rm -f "$root_tar.part"
    skip "mmdebstrap could not make the root from $mirror (log: $cache/debian12-root.log)"
  fi
  mv "$root_tar.part" "$root_tar"
  echo "root: made from $mirror in $(since "$t") s"
fi

work=$(mktemp -d /tmp/tw-debian12.XXXXXX)
display=""
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
  # The mounts lived in the namespace only: here the copy is plain folders.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

t=$(now)
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" > "$work/cpack.out" 2>&1 ||
  { cat "$work/cpack.out"; fail "cpack -G DEB"; }
deb=$(ls "$work"/pkg/tarnwick_*_amd64.deb)
TW_VERSION=$(dpkg-deb -f "$deb" Version)
export TW_VERSION
# The window runs without Qt's own Chinese texts, but a user should get them.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "$recommends" | grep -Eq '(^|[,|] *)qt6-translations-l10n( |,|\||$)' ||
  fail "the package does not recommend qt6-translations-l10n (Recommends: '$recommends')"
echo "package: $(basename "$deb") in $(since "$t") s"

mkdir "$work/root"
tar -xf "$root_tar" -C "$work/root"

# A display nobody uses.
for n in $(seq $((90 + $$ % 100)) 299); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
[ -n "$display" ] || fail "no free X display"
Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp > "$work/xvfb.out" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { cat "$work/xvfb.out"; fail "Xvfb did not start"; }

TW_SHOT=$shot unshare --mount --propagation private -- \
  bash "$0" --inside "$work/root" "$deb" "$bin/module_sim" "$archives" "$display" ||
  fail "see above"
echo "total: $(since "$start") s"
