#include "vorn/runner/report/output_pieces.h"

#include "vorn/runner/report/utf8_repair.h"

namespace vorn::runner {

std::size_t utf8_safe_split(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) {
    return bytes.size();
  }
  // A cut before a byte that is not a continuation byte never splits a sequence; nor does a cut
  // before a fourth continuation byte in a row, which belongs to no sequence.
  for (std::size_t back = 0; back < 4 && back < limit; ++back) {
    if ((static_cast<unsigned char>(bytes[limit - back]) & 0xC0) != 0x80) {
      return limit - back;
    }
  }
  return limit;
}

WriteResult write_repaired_in_pieces(ConsoleSink& sink, std::string_view bytes, PieceSplit split,
                                     PieceEscape escape) {
  std::string repaired;
  std::string escaped;
  while (!bytes.empty()) {
    const std::size_t length = split(bytes, kOutputPieceSize);
    repaired.clear();
    append_repaired_utf8(repaired, bytes.substr(0, length));
    if (escape != nullptr) {
      escaped.clear();
      escape(escaped, repaired);
      sink.write(escaped);
    } else {
      sink.write(repaired);
    }
    bytes.remove_prefix(length);
    if (sink.pending().size() >= kOutputPieceSize) {
      if (WriteResult flushed = sink.flush(); !flushed) {
        return flushed;
      }
    }
  }
  return {};
}

} // namespace vorn::runner
