#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (release and sanitizer builds), front end,
# desktop end-to-end. Exits non-zero on the first failing stage.
set -euo pipefail

cd "$(dirname "$0")/.."

section() { printf '\n==== %s ====\n' "$*"; }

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

section "all tests passed"
