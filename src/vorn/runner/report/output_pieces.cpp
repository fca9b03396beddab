#include "vorn/runner/report/output_pieces.h"

#include "vorn/runner/report/utf8_repair.h"

#include <algorithm>
#include <span>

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

namespace {

// Repairs, escapes and writes one piece; flushes once a piece's worth is pending.
WriteResult write_piece(ConsoleSink& sink, std::string_view piece, PieceEscape escape,
                        std::string& repaired, std::string& escaped) {
  repaired.clear();
  append_repaired_utf8(repaired, piece);
  if (escape != nullptr) {
    escaped.clear();
    escape(escaped, repaired);
    sink.write(escaped);
  } else {
    sink.write(repaired);
  }
  if (sink.pending().size() >= kOutputPieceSize) {
    return sink.flush();
  }
  return {};
}

} // namespace

WriteResult write_repaired_in_pieces(ConsoleSink& sink, std::string_view bytes, PieceSplit split,
                                     PieceEscape escape) {
  std::string repaired;
  std::string escaped;
  while (!bytes.empty()) {
    const std::size_t length = split(bytes, kOutputPieceSize);
    if (WriteResult written = write_piece(sink, bytes.substr(0, length), escape, repaired, escaped);
        !written) {
      return written;
    }
    bytes.remove_prefix(length);
  }
  return {};
}

WriteResult write_repaired_in_pieces(ConsoleSink& sink, const CapturedOutput& output,
                                     PieceSplit split, PieceEscape escape) {
  const std::string_view memory = output.in_memory();
  if (memory.size() == output.size()) {
    return write_repaired_in_pieces(sink, memory, split, escape);
  }
  // A split looks at most a little past its limit, except the one that finds no place to cut in
  // what it is given: it is then given twice as much, until it finds one or has the rest.
  std::string window;
  std::size_t window_size = 2 * kOutputPieceSize;
  std::string repaired;
  std::string escaped;
  std::size_t position = 0;
  while (position < output.size()) {
    const std::size_t rest = output.size() - position;
    const std::size_t wanted = std::min(window_size, rest);
    std::string_view bytes;
    if (position + wanted <= memory.size()) {
      bytes = memory.substr(position, wanted);
    } else {
      // Keeps what the last window held after `position`, and reads the rest.
      const std::size_t kept = window.size();
      window.resize(wanted);
      if (auto got = output.read(position + kept, std::span(window).subspan(kept)); !got) {
        return std::unexpected(got.error());
      }
      bytes = window;
    }
    const std::size_t length = split(bytes, kOutputPieceSize);
    if (length == bytes.size() && wanted < rest) {
      window_size *= 2;
      if (bytes.data() != window.data()) {
        window.clear();
      }
      continue;
    }
    if (WriteResult written = write_piece(sink, bytes.substr(0, length), escape, repaired, escaped);
        !written) {
      return written;
    }
    position += length;
    window_size = 2 * kOutputPieceSize;
    if (bytes.data() == window.data()) {
      window.erase(0, length);
      if (window.size() > window_size) {
        window.resize(window_size);
      }
    } else {
      window.clear();
    }
  }
  return {};
}

} // namespace vorn::runner
