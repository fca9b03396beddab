#!/usr/bin/env bash
# The style checks CI runs, also the one command to run before sending a change:
#   - every C++ file of the repository is formatted as clang-format 16 formats it (.clang-format);
#   - the runner's sources, and the runner and public headers they include, are clean under
#     clang-tidy 16 with the project's .clang-tidy.
# Prints every difference and finding and exits non-zero if there is any. Both tools are pinned by
# version: their output changes between releases.
#
# clang-tidy reads a compile database of its own, configured (not built) with clang++-16 in
# build-style/ (VORN_STYLE_BUILD_DIR): the GCC build's database has flags clang does not take.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VORN_STYLE_BUILD_DIR:-build-style}
status=0

# The repository's files that match the patterns, NUL-separated: tracked ones and new ones not
# yet added (but not ignored), that exist.
repository_files() {
  git ls-files -z --cached --others --exclude-standard --deduplicate -- "$@" |
    while IFS= read -r -d '' file; do
      if [[ -f $file ]]; then
        printf '%s\0' "$file"
      fi
    done
}

mapfile -d '' cxx_files < <(repository_files '*.cpp' '*.cc' '*.cxx' '*.h' '*.hh' '*.hpp' '*.inl')
if ((${#cxx_files[@]} == 0)); then
  echo "check_style: git lists no C++ files" >&2
  exit 1
fi
if ! clang-format-16 --dry-run --Werror "${cxx_files[@]}"; then
  echo "check_style: formatting differs in the files above (clang-format-16 -i fixes them)" >&2
  status=1
fi

# libstdc++ 12 offers <expected> only when the compiler announces the C++20 concepts level, which
# clang 16 implements but does not announce (fuzz/CMakeLists.txt does the same).
configure_log=$(mktemp)
trap 'rm -f "$configure_log"' EXIT
if ! cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_CXX_FLAGS="-U__cpp_concepts -D__cpp_concepts=202002L" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORN_UNITY_BUILD=OFF -DVORN_BUILD_GEMM_E2E=OFF -DVORN_BUILD_TESTS=OFF \
  -DVORN_BUILD_FIXTURES=OFF -DVORN_BUILD_BENCHMARKS=OFF -DVORN_INSTALL=OFF \
  >"$configure_log" 2>&1; then
  cat "$configure_log" >&2
  echo "check_style: configuring the compile database in $build_dir failed" >&2
  exit 1
fi

# One clang-tidy per source, as many at a time as there are cores. The sources come from git,
# not from the database, so that none is left out unnoticed. Each clang-tidy counts the warnings
# of the system headers it hid; those counts are dropped.
mapfile -d '' runner_sources < <(repository_files 'src/vorn/runner/*.cpp')
if ((${#runner_sources[@]} == 0)); then
  echo "check_style: git lists no runner sources" >&2
  exit 1
fi
tidy_status=0
printf '%s\0' "${runner_sources[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy-16 -p "$build_dir" --quiet --warnings-as-errors='*' 2>&1 |
  { grep -v -E '^[0-9]+ warnings? generated\.$' || true; } || tidy_status=$?
if ((tidy_status != 0)); then
  echo "check_style: clang-tidy-16 found the problems above" >&2
  status=1
fi

exit "$status"
