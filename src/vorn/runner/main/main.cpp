// The provided main of test executables whose tests are declared with VORN_TEST and its kin.
// Nothing else declares main, so this one source has no header.
#include "vorn/runner/main.h"

int main() {
  vorn::runner::runner_main();
}
