#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang 16, ASan + UBSan) and runs each one
# for a fixed time, starting from its seed corpus in fuzz/corpus/<target>/.
#
#   fuzz/run.sh              5 s per target (what CI runs)
#   fuzz/run.sh 600          a longer run: 10 min per target
#   FUZZ_TARGETS="fuzz_data_file fuzz_command_args" fuzz/run.sh 3600
#
# FUZZ_BUILD=0 skips the build; FUZZ_WORK=<dir> keeps the grown corpora and any crash
# inputs there (default: a temporary directory, removed unless something failed).
# A crash input is a regression case: minimise it (<target> -minimize_crash=1 <file>),
# fix the code, and add the input to fuzz/corpus/<target>/.
set -euo pipefail

cd "$(dirname "$0")/.."

secs="${1:-${FUZZ_SECONDS:-5}}"
all_targets="fuzz_data_file fuzz_command_args fuzz_owned_games fuzz_player_summary
  fuzz_app_details fuzz_system_proxy fuzz_proxy_setting fuzz_open_external fuzz_clean_text"
targets="${FUZZ_TARGETS:-$all_targets}"
# Targets whose input is a JSON document get the structure tokens as a dictionary.
json_targets=" fuzz_data_file fuzz_command_args fuzz_owned_games fuzz_player_summary fuzz_app_details "

if [ "${FUZZ_BUILD:-1}" = 1 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build build-fuzz --target fuzzers -j2
fi

keep_work=1
work="${FUZZ_WORK:-}"
if [ -z "$work" ]; then
  work="$(mktemp -d)"
  keep_work=0
fi
# The targets that save data files do it in a temporary directory; memory is quicker.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

passed=0
failed=0
for t in $targets; do
  mkdir -p "$work/$t"
  log="$work/$t.log"
  dict=()
  case "$json_targets" in *" $t "*) dict=(-dict=fuzz/json.dict) ;; esac
  set +e
  # Long inputs are allowed so that nesting far past the reader's cap gets tried.
  "build-fuzz/bin/$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2560 -max_len=300000 \
    "${dict[@]}" -print_final_stats=1 -artifact_prefix="$work/$t-" "$work/$t" "fuzz/corpus/$t" \
    >"$log" 2>&1
  rc=$?
  set -e
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)"
  cov="$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 || true)"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    printf '%-22s ok      %10s executions in %ss, %s\n' "$t" "${execs:-?}" "$secs" "$cov"
  else
    failed=$((failed + 1))
    printf '%-22s FAILED  (exit %s) after %s executions; log: %s\n' "$t" "$rc" "${execs:-?}" "$log"
    grep -a -E 'FUZZ_CHECK|ERROR|SUMMARY|Test unit written' "$log" | head -20 || true
    keep_work=1
  fi
done

if [ "$keep_work" = 0 ]; then rm -rf "$work"; else echo "fuzz work directory: $work"; fi
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
