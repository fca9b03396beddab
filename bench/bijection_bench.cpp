// Times the body of the registered test: eight bijection checks of block_coordinates.
#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"

#include <benchmark/benchmark.h>

namespace {

void amp_block_layouts_are_bijections_body(benchmark::State& state) {
  for (auto _ : state) {
    vorn::gemm_e2e::amp_block_layouts_are_bijections();
  }
}
BENCHMARK(amp_block_layouts_are_bijections_body)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
