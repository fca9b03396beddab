#pragma once

#include <cstddef>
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

// Appends what wrap_cdata writes between its opening "<![CDATA[" and closing "]]>". Texts cut
// where cdata_safe_split says give, one after the other, the same bytes as the whole text.
void append_cdata_body(std::string& out, std::string_view text);

// The length of the longest beginning of `text` of at most `limit` bytes that ends neither
// inside a UTF-8 sequence nor after a line feed, "]" or "<" (so no line-feed run, "]]>" or "<?"
// spans the cut); when it has no such place, the shortest longer one that does; the whole text
// when there is none at all.
std::size_t cdata_safe_split(std::string_view text, std::size_t limit);

// XML 1.0 admits no character reference or CDATA form for most control characters (ESC from
// coloured output is the common one), nor for U+FFFE and U+FFFF; a single one makes the whole
// document ill-formed. Each is written as "#x" and its upper-case hex code ("#x1B", "#xFFFE").
// The text must be UTF-8.
std::string replace_xml_forbidden(std::string_view text);

} // namespace vorn::runner
