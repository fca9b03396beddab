// Any capability string with any parameters: the expansion ends (the run's time limit catches a
// loop), gives the same result on every call since variables start at 0 each time, and its
// output stays within what the string's conversions can ask for.

#include "fuzz_check.h"
#include "fuzz_input.h"

#include "vorn/runner/term/parameterized_string.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fz = vorn::runner::fuzz;
namespace vr = vorn::runner;

namespace {

// The first byte gives the count (up to nine) and, with the second, which parameters are
// texts; a number takes four bytes, a text a length byte and its bytes. The rest is the string.
std::vector<vr::ExpansionValue> read_parameters(fz::InputReader& input) {
  const std::size_t count = input.byte() % 10;
  const unsigned text_mask = input.byte();
  std::vector<vr::ExpansionValue> parameters;
  for (std::size_t i = 0; i < count; ++i) {
    if (text_mask & (1u << i)) {
      parameters.emplace_back(input.text(input.byte() % 32));
    } else {
      std::uint32_t raw = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        raw |= static_cast<std::uint32_t>(input.byte()) << shift;
      }
      parameters.emplace_back(static_cast<std::int32_t>(raw));
    }
  }
  return parameters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::InputReader input(data, size);
  const std::vector<vr::ExpansionValue> parameters = read_parameters(input);
  const std::string_view text = input.rest();

  const auto first = vr::expand_parameterized(text, parameters);
  const auto second = vr::expand_parameterized(text, parameters);
  fz::require(first == second, "two expansions of one string differ", text);
  if (first) {
    // A field is at most 10000 wide; a text parameter is at most 31 bytes here.
    const std::size_t bound = text.size() * (2 * 10000 + 64);
    fz::require(first->size() <= bound, "expansion output beyond what its conversions ask for",
                text);
  }
  return 0;
}
