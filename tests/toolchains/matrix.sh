#!/usr/bin/env bash
# Builds the example consumer (examples/consumer) with each toolchain that teams bring to the
# runner, and checks in each that every declared test runs: the compilers, linkers, link-time
# optimisation and static links below, all with a strict warning set as errors.
#
#   tests/toolchains/matrix.sh PREFIX [CELL...]
#
# PREFIX holds the installed package (cmake --install build --prefix PREFIX); the cells that take
# the runner through add_subdirectory build it from this checkout. Without CELL, all cells run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(cd "${1:?usage: matrix.sh PREFIX [CELL...]}" && pwd)
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

warnings="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror"
gc="-Wl,--gc-sections -ffunction-sections -fdata-sections"

# The consumer declares 11 tests (one ignored), a table of 3 rows and a typed test of 3 types.
declared=17
summary="test result: ok. 16 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out;"

# name | how the runner is taken | compiler | compile flags | link flags
cells=(
  "gcc-ld|installed|g++||"
  "gcc-ld-subdirectory|subdirectory|g++||"
  "gcc-ld-gc|installed|g++||$gc"
  "gcc-gold-gc|installed|g++||-fuse-ld=gold $gc"
  "gcc-lld-gc|installed|g++||-fuse-ld=lld $gc"
  "clang14-lld-gc|installed|clang++-14||-fuse-ld=lld $gc"
  "clang16-lld-gc|installed|clang++-16||-fuse-ld=lld-16 $gc"
  "gcc-lto|subdirectory|g++|-flto=auto|-flto=auto $gc"
  "gcc-static|installed|g++||-static $gc"
)

fail() {
  echo "toolchain cell $1: $2" >&2
  exit 1
}

run_cell() {
  local name=$1 mode=$2 compiler=$3 compile_flags=$4 link_flags=$5
  local dir="$work/$name"
  local source_args=(-DCMAKE_PREFIX_PATH="$prefix")
  if [[ $mode == subdirectory ]]; then
    source_args=(-DVORN_RUNNER_SOURCE_DIR="$root")
  fi
  SECONDS=0
  cmake -S "$root/examples/consumer" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="$warnings $compile_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
    "${source_args[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; fail "$name" "configure failed"; }
  cmake --build "$dir" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; fail "$name" "build failed"; }

  local listed
  listed=$("$dir/example_tests" --list | tail -n 1)
  [[ $listed == "$declared tests, 0 benchmarks" ]] || fail "$name" "listed '$listed', declared $declared"
  local isolation output
  for isolation in thread process; do
    output=$(VORN_TEST_ISOLATION=$isolation "$dir/example_tests" --test-threads 2) ||
      { echo "$output"; fail "$name" "the run failed ($isolation)"; }
    grep -q "^$summary" <<<"$output" || { echo "$output"; fail "$name" "not every test ran ($isolation)"; }
  done
  ctest --test-dir "$dir" --no-tests=error >"$dir.ctest.log" 2>&1 ||
    { cat "$dir.ctest.log"; fail "$name" "ctest failed"; }
  local discovered
  discovered=$(ctest --test-dir "$dir" -N | sed -n 's/^Total Tests: //p')
  [[ $discovered == "$declared" ]] || fail "$name" "ctest found $discovered tests, declared $declared"
  if [[ $mode == subdirectory ]]; then
    # add_subdirectory builds only the runner library and keeps the consumer's empty build type.
    grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$dir/CMakeCache.txt" || fail "$name" "build type changed"
    [[ ! -e "$dir/vorn-runner/bin/vorn-gemm-e2e" ]] || fail "$name" "vorn-gemm-e2e was built"
  fi
  printf '%-22s %-13s %3d tests listed, %d run in each mode, %d under ctest  (%d s)\n' \
    "$name" "$compiler" "$declared" "$((declared - 1))" "$discovered" "$SECONDS"
}

# The public headers alone with libc++, which the installed library (built against libstdc++)
# cannot be linked with: every test file of the consumer compiles silently.
check_headers_with_libcxx() {
  local compiler=$1 file
  for file in ini_tests.cpp ini_error_tests.cpp; do
    "$compiler" -std=c++20 -stdlib=libc++ $warnings -fsyntax-only -I"$root/include" \
      "$root/examples/consumer/$file" || fail "$compiler-libc++" "$file does not compile"
  done
  printf '%-22s %-13s public headers compile silently\n' "$compiler-libc++" "$compiler"
}

selected=("$@")
wanted() {
  ((${#selected[@]} == 0)) && return 0
  local cell
  for cell in "${selected[@]}"; do [[ $cell == "$1" ]] && return 0; done
  return 1
}

for cell in "${cells[@]}"; do
  IFS='|' read -r name mode compiler compile_flags link_flags <<<"$cell"
  wanted "$name" && run_cell "$name" "$mode" "$compiler" "$compile_flags" "$link_flags"
done
for compiler in clang++-14 clang++-16; do
  wanted "$compiler-libc++" && check_headers_with_libcxx "$compiler"
done
echo "toolchain matrix: every cell ran every declared test"
