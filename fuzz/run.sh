#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each one for a bounded time on a
# temporary copy of its seed corpus. Any finding (crash, sanitizer report, failed check, hang,
# memory blow-up) makes the script fail; the reproducer is kept under build-fuzz/findings/.
#
#   fuzz/run.sh                      build, then run every target for FUZZ_SECONDS (default 60)
#   fuzz/run.sh text_escape_fuzzer   build, then run only the named targets
#   FUZZ_SECONDS=600 fuzz/run.sh     longer runs
#
# To refresh the terminal entry seeds after editing terminfo_sources/seeds.ti:
#   tic -x -o /tmp/ti fuzz/terminfo_sources/seeds.ti && cp /tmp/ti/f/* fuzz/corpus/terminfo_reader/
set -uo pipefail

fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$fuzz_dir")"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
compiler="${FUZZ_CXX:-clang++-16}"

all_targets=(terminfo_reader_fuzzer parameterized_string_fuzzer option_scanner_fuzzer
  command_line_fuzzer text_escape_fuzzer)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

cmake -S "$fuzz_dir" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" >/dev/null || exit 1
cmake --build "$build" -j2 --target "${targets[@]}" || exit 1

# Options per target: the command line's code writes warnings to standard error itself.
extra_options() {
  case "$1" in
  command_line_fuzzer) echo "-close_fd_mask=3" ;;
  esac
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/logs"
failed=()
summary=()
for target in "${targets[@]}"; do
  name="${target%_fuzzer}"
  corpus="$work/$name"
  findings="$build/findings/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings"
  cp "$fuzz_dir/corpus/$name/"* "$corpus/"
  echo "== $target: ${seconds}s"
  # shellcheck disable=SC2046
  "$build/$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" $(extra_options "$target") >"$log" 2>&1
  status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n1)"
  if ((status != 0)); then
    failed+=("$target")
    summary+=("$target: FINDING (exit $status), reproducer in $findings/")
    grep -E '^(finding|  detail|SUMMARY|==[0-9]+==ERROR)' "$log" | head -n 20
    tail -n 5 "$log"
  else
    summary+=("$target: ${runs:-?} runs, ${rate:-?} exec/s, ${coverage:-cov: ?}")
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]} (logs in $build/logs/)"
  exit 1
fi
