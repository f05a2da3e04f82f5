#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (release, Windows under Wine, sanitizer builds),
# front end, desktop end-to-end. Exits non-zero on the first failing stage; prints how long
# each stage took at the end either way.
set -euo pipefail

cd "$(dirname "$0")/.."

stage_names=()
stage_seconds=()
stage_name=""
stage_start=$SECONDS
end_stage() {
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((SECONDS - stage_start)))
  fi
  stage_name=""
}
section() {
  end_stage
  stage_name="$*"
  stage_start=$SECONDS
  printf '\n==== %s ====\n' "$*"
}
report() {
  local rc=$?
  end_stage
  # Wine's server of the Windows build outlives its programs; stop it with the run.
  if [ -d build-windows/wineprefix ]; then
    WINEPREFIX="$PWD/build-windows/wineprefix" wineserver -k 2>/dev/null || true
  fi
  printf '\n==== stage durations ====\n'
  local i
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d s  in all%s\n' "$SECONDS" "$([ "$rc" -eq 0 ] || echo " (failed)")"
}
trap report EXIT

section "setup"
bash scripts/setup.sh

section "habits: layering and formatting"
python3 scripts/check-layers.py
bash scripts/format.sh --check

section "release build"
cmake --preset release
cmake --build --preset release -j2

section "C++ tests (release): unit"
ctest --preset release -L unit -j2
section "C++ tests (release): everything else"
ctest --preset release -LE unit --no-tests=ignore

section "Windows: cross build (mingw-w64)"
# The release build has just built the page into frontend/dist: embed that one.
cmake --preset windows -DKELVORA_FRONTEND_DIST="$PWD/frontend/dist"
cmake --build --preset windows -j2

section "Windows: tests under Wine, kelvora-cmd.exe against the loopback server"
ctest --preset windows -j2
KELVORA_WINDOWS_BUILD="$PWD/build-windows" ./build/bin/kelvora_windows_cmd_tests

section "Windows installer: build, silent install, run, uninstall under Wine"
bash scripts/package.sh windows
bash tests/package/windows.sh build-windows/Kelvora-*-win64-setup.exe

section "sanitizer build (ASan + UBSan)"
cmake --preset sanitize
cmake --build --preset sanitize -j2

section "C++ tests (sanitizer)"
# The rate-limit runs are minutes of real pacing; the release run above covers them.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset sanitize -j2 -LE ratelimit

section "fuzzing (libFuzzer, a few seconds per target) and ThreadSanitizer"
hardening_start=$SECONDS
FUZZ_SECONDS="${FUZZ_SECONDS:-5}" bash fuzz/run.sh
cmake --preset tsan
cmake --build --preset tsan -j2
KELVORA_HARDENING_KILLS=40 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizers/tsan.supp" \
  ctest --preset tsan -L 'unit|hardening|loopback' -j2
echo "fuzz + tsan section: $((SECONDS - hardening_start)) s"

if [ -f frontend/package.json ]; then
  section "front end: npm run check"
  npm --prefix frontend run check
fi

if [ -f tests/e2e/run.sh ]; then
  section "desktop end-to-end"
  bash tests/e2e/run.sh
fi

section "Debian package: build, lint, install, run, remove"
bash tests/package/run.sh

end_stage
printf '\n==== all tests passed ====\n'
