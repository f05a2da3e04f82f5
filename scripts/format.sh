#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format (generated tables are left
# as generated). With --check, changes nothing and fails when a file is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' | grep -v -x -e 'src/titles/unicode_tables.cpp')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} C++ files formatted as .clang-format asks"
else
  clang-format -i "${files[@]}"
fi
