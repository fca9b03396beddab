#pragma once

#include <string>
#include <string_view>

namespace vorn::runner {

// The text made safe inside a double-quoted attribute on one line: "&", "<", the double quote
// and the line feed become character references ("&#x26;", "&#x3C;", "&#x22;", "&#xA;").
// Characters that XML 1.0 forbids anywhere are written as visible text (see below).
std::string escape_xml_attribute(std::string_view text);

// The text as CDATA sections without line feeds: "]]>" and "<?" split across sections, each
// line feed written as "&#xA;" between sections (a run of line feeds between one pair of
// sections). Characters that XML 1.0 forbids are written as visible text.
std::string wrap_cdata(std::string_view text);

// XML 1.0 admits no character reference or CDATA form for most control characters (ESC from
// coloured output is the common one), nor for U+FFFE and U+FFFF; a single one makes the whole
// document ill-formed. Each is written as "#x" and its upper-case hex code ("#x1B", "#xFFFE").
// The text must be UTF-8.
std::string replace_xml_forbidden(std::string_view text);

} // namespace vorn::runner
