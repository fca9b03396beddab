// Captured output and names are any bytes: repairing them must give UTF-8 that is left alone
// when it was already valid, and the JSON and XML forms of the repaired text must read back to
// it with strict readers.

#include "fuzz_check.h"
#include "strict_json_string.h"
#include "strict_xml_text.h"
#include "utf8_oracle.h"

#include "vorn/runner/report/json_escape.h"
#include "vorn/runner/report/utf8_repair.h"
#include "vorn/runner/report/xml_escape.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fz = vorn::runner::fuzz;
using vorn::runner::escape_json_text;
using vorn::runner::escape_xml_attribute;
using vorn::runner::repair_utf8;
using vorn::runner::replace_xml_forbidden;
using vorn::runner::wrap_cdata;

namespace {

void check_repair(std::string_view bytes, const std::string& repaired) {
  fz::require(fz::is_well_formed_utf8(repaired), "repaired text is not UTF-8", repaired);
  if (fz::is_well_formed_utf8(bytes)) {
    fz::require(repaired == bytes, "valid UTF-8 changed by the repair", repaired);
  }
  fz::require(repaired == fz::repair_by_definition(bytes),
              "repair differs from one U+FFFD per maximal subpart", repaired);
}

void check_json(const std::string& text) {
  const std::string escaped = escape_json_text(text);
  const auto decoded = fz::decode_json_string("\"" + escaped + "\"");
  fz::require(decoded.has_value(), "escaped JSON text is not a strict JSON string", escaped);
  fz::require(*decoded == text, "escaped JSON text decodes to other text", escaped);
  // The escapes have one form each: four lower-case hex digits, DEL escaped.
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escaped[at] != '\\') {
      continue;
    }
    ++at;
    if (escaped[at] == 'u') {
      const std::string_view digits = std::string_view(escaped).substr(at + 1, 4);
      fz::require(digits.find_first_of("ABCDEF") == std::string_view::npos,
                  "upper-case hex digits in a JSON escape", escaped);
    }
  }
  fz::require(escaped.find('\x7F') == std::string::npos, "raw DEL in escaped JSON text", escaped);
}

// Raw tab and carriage return are copied into XML as they are, so every XML reader normalizes
// them: to spaces in attributes, to line feeds in element content.
std::string as_read_from_attribute(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

std::string as_read_from_content(std::string text) {
  for (char& c : text) {
    if (c == '\r') {
      c = '\n';
    }
  }
  return text;
}

void check_xml(const std::string& text) {
  const std::string visible = fz::replace_forbidden_by_definition(text);
  fz::require(replace_xml_forbidden(text) == visible,
              "forbidden XML characters not written as visible \"#x\" text", text);

  const std::string attribute = escape_xml_attribute(text);
  const auto from_attribute = fz::read_attribute_value(attribute);
  fz::require(from_attribute.has_value(), "escaped attribute is not well-formed XML", attribute);
  fz::require(*from_attribute == as_read_from_attribute(visible),
              "escaped attribute reads back to other text", attribute);

  const std::string cdata = wrap_cdata(text);
  fz::require(cdata.find("<?") == std::string::npos, "\"<?\" left in CDATA text", cdata);
  const auto from_content = fz::read_element_content(cdata);
  fz::require(from_content.has_value(), "CDATA text is not well-formed XML", cdata);
  fz::require(*from_content == as_read_from_content(visible), "CDATA text reads back to other text",
              cdata);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string repaired = repair_utf8(bytes);
  check_repair(bytes, repaired);
  check_json(repaired);
  check_xml(repaired);
  // The escapes are only promised UTF-8, but raw bytes must not crash them either.
  static_cast<void>(escape_json_text(bytes));
  static_cast<void>(escape_xml_attribute(bytes));
  static_cast<void>(wrap_cdata(bytes));
  return 0;
}
