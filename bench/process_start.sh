#!/usr/bin/env bash
# bench/process_start.sh [LINUX_BUILD] [WINDOWS_BUILD]: the whole digest-tests run beside the
# start of an empty C++ program, measured with hyperfine, on Linux and under Wine. Between
# them, `digest-tests --list`: the same program started and ended without running a scenario.
#
# LINUX_BUILD (default build-bench) holds bin/digest-tests of a Release build; WINDOWS_BUILD
# (default build-bench-win) bin/digest-tests.exe of a Release cross build with
# cmake/mingw-w64-x86_64.cmake. The empty program is built here with the same compilers. One
# wineserver is kept for all the Wine runs so that its start-up is not measured each time.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath "${1:-build-bench}")
windows_build=$(realpath "${2:-build-bench-win}")
runs=${RUNS:-30}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -o "$work/empty" bench/empty_program.cpp
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/empty.exe" bench/empty_program.cpp

# Median and minimum of each command, and the ratio of medians to the first (the empty
# program): on a loaded machine the mean is pulled up by the runs that waited for a core.
medians() {
  python3 - "$1" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
print("| command | median | min | median / empty program |")
print("|---|---:|---:|---:|")
for r in results:
    print(f"| {r['command']} | {r['median'] * 1e3:.1f} ms | {r['min'] * 1e3:.1f} ms "
          f"| {r['median'] / base:.2f} |")
PY
}

uptime
echo "== Linux"
hyperfine --shell=none --warmup 3 --runs "$runs" --export-json "$work/linux.json" \
  -n "empty program" "$work/empty" \
  -n "digest-tests --list" "$linux_build/bin/digest-tests --list" \
  -n "digest-tests" "$linux_build/bin/digest-tests"
medians "$work/linux.json"

echo "== Wine"
export WINEDEBUG=-all WINEPREFIX="$windows_build/wineprefix"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT  # this prefix's server only
wineboot -i >/dev/null 2>&1 </dev/null || true  # sets the prefix up on first use
hyperfine --shell=none --warmup 3 --runs "$runs" --export-json "$work/wine.json" \
  -n "empty program (wine)" "wine $work/empty.exe" \
  -n "digest-tests.exe --list (wine)" "wine $windows_build/bin/digest-tests.exe --list" \
  -n "digest-tests.exe (wine)" "wine $windows_build/bin/digest-tests.exe"
medians "$work/wine.json"
