#!/usr/bin/env bash
# Runs one Windows program under Wine, unattended, in the private Wine tree <root>:
#
#   scripts/wine-run.sh <root> <program.exe> [arguments...]
#   scripts/wine-run.sh <root> --wineserver <wineserver options...>
#
# The cross build names this script as its emulator, so test discovery and ctest both
# come through here. The Wine prefix lives in <root>/prefix and is created on first use
# (about 15 s); HOME, XDG_* and TMPDIR point inside <root>, DISPLAY is unset unless
# QV_WINE_DISPLAY names the X server to use (the window tests' Xvfb).
#
# One win64 prefix serves both targets: a 32-bit (i686) program is started with Wine's
# 32-bit loader, a 64-bit one with the 64-bit loader, chosen by the program's PE header.
#
# Wine's output goes to a file and is printed once the program has ended: a wineserver
# started by the program would inherit a pipe and keep its reader waiting for ever.
# QV_WINE_TIMEOUT (seconds, default 600) bounds one run; QV_WINE_PATH adds DLL folders.
set -uo pipefail

root=${1:?usage: wine-run.sh <root> <program.exe> [arguments...]}
shift
[ $# -ge 1 ] || { echo "usage: wine-run.sh <root> <program.exe> [arguments...]" >&2; exit 2; }
mkdir -p "$root"
root=$(cd "$root" && pwd)

export WINEPREFIX=$root/prefix
export WINEARCH=win64
export WINEDEBUG=${QV_WINEDEBUG:--all}
# No Mono or Gecko download dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$root/home
export XDG_CONFIG_HOME=$root/home/.config
export XDG_CACHE_HOME=$root/home/.cache
export XDG_DATA_HOME=$root/home/.local/share
export XDG_RUNTIME_DIR=$root/run
export TMPDIR=$root/tmp
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${QV_WINE_DISPLAY:-}" ]; then export DISPLAY=$QV_WINE_DISPLAY; fi
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$TMPDIR"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# Windows form of a Unix folder, through the Z: drive every prefix has.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
winepath=""
for dir in ${QV_WINE_PATH:-}; do
  winepath+="$(windows_path "$dir");"
done
export WINEPATH="${winepath%;}"

# The server's socket folder depends on TMPDIR: it is reached only with this same setting.
if [ "$1" = --wineserver ]; then
  shift
  timeout -k 10 60 wineserver "$@" </dev/null >>"$root/wineserver.log" 2>&1
  exit $?
fi

# A prefix made before the 32-bit Wine was installed lacks its 32-bit half.
prefix_ready() {
  [ -f "$WINEPREFIX/.qv-ready" ] || return 1
  [ ! -x /usr/lib/wine/wine ] || [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]
}

# Makes the prefix once; concurrent first runs wait on the lock.
if ! prefix_ready; then
  (
    flock 9
    if ! prefix_ready; then
      rm -f "$WINEPREFIX/.qv-ready"
      boot=--init
      [ -d "$WINEPREFIX/drive_c" ] && boot=--update
      {
        timeout -k 10 300 wine wineboot $boot &&
          # A crash ends the program with a backtrace instead of waiting on a dialog.
          timeout -k 10 60 wine reg add 'HKCU\Software\Wine\WineDbg' \
            /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
          # Test windows get no window-manager frame, so they stay where they are made.
          timeout -k 10 60 wine reg add 'HKCU\Software\Wine\X11 Driver' \
            /v Managed /t REG_SZ /d N /f &&
          timeout -k 10 60 wineserver -w
      } </dev/null >"$root/prefix-init.log" 2>&1 || {
        cat "$root/prefix-init.log" >&2
        echo "creating the Wine prefix $WINEPREFIX failed" >&2
        exit 1
      }
      touch "$WINEPREFIX/.qv-ready"
    fi
  ) 9>"$root/prefix.lock" || exit 1
fi

# The machine field of a PE file: 014c for i386, 8664 for x86-64 (empty when unreadable).
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
  [ -n "$at" ] || return 0
  od -An -tx2 -j$((at + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

# Wine's own loader rather than the wrapper script that guesses.
wine=wine
program=$1
[ -f "$program" ] || program=$(command -v "$program" 2>/dev/null || true)
if [ -n "$program" ] && [ -f "$program" ] && [ "$(pe_machine "$program")" = 014c ] &&
  [ -x /usr/lib/wine/wine ]; then
  wine=/usr/lib/wine/wine
  export WINELOADER=$wine
elif [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
  export WINELOADER=$wine
fi

out=$(mktemp "$TMPDIR/run.XXXXXX")
for attempt in 1 2; do
  timeout -k 10 "${QV_WINE_TIMEOUT:-600}" "$wine" "$@" </dev/null >"$out" 2>&1
  rc=$?
  # A program that ran prints something (a test program always does); failing with
  # no output at all is Wine not starting it, seen now and then under load while a
  # fresh server brings up its own services. That alone earns one more try.
  # The 32-bit loader itself is killed by a segmentation fault now and then under load,
  # after the program has finished (exit 139: a signal to Wine, never a Windows
  # program's own exit code, which Wine reports as such). That earns one more try too.
  if [ $rc -eq 139 ] && [ "$wine" = /usr/lib/wine/wine ] && [ $attempt -eq 1 ]; then
    echo "wine-run.sh: Wine's 32-bit loader crashed running $1; trying once more" >&2
    sleep 1
    continue
  fi
  if [ $rc -eq 0 ] || [ -s "$out" ] || [ $attempt -eq 2 ]; then break; fi
  echo "wine-run.sh: $1 did not start (exit $rc, no output); trying once more" >&2
  sleep 1
done
# The Windows runtime writes CR LF; readers here expect LF.
tr -d '\r' <"$out"
rm -f "$out"
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
  echo "wine-run.sh: $1 timed out after ${QV_WINE_TIMEOUT:-600} s" >&2
elif [ $rc -ne 0 ]; then
  echo "wine-run.sh: $1 exited with $rc" >&2
fi
exit $rc
