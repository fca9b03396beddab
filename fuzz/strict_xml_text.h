#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner::fuzz {

// What an XML 1.0 reader makes of `value` written between the double quotes of an attribute on
// one line: references resolved, and raw tab and carriage return turned into spaces by the
// reader's normalization. Nothing when it is not well-formed there or holds a line feed.
std::optional<std::string> read_attribute_value(std::string_view value);

// What an XML 1.0 reader makes of `content` in an element: CDATA sections, character data and
// references, with raw carriage returns read as line feeds. Nothing when it is not well-formed
// there or holds a line feed.
std::optional<std::string> read_element_content(std::string_view content);

// The expected text: every character XML 1.0 forbids written as "#x" and its upper-case hex
// code, two digits up to U+00FF, four above. The text must be well-formed UTF-8.
std::string replace_forbidden_by_definition(std::string_view text);

// True for the characters XML 1.0 admits in a document.
bool is_xml_character(char32_t code_point);

} // namespace vorn::runner::fuzz
