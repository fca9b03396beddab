#pragma once

#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/term/console_sink.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::runner {

// The size of the pieces in which large outputs are repaired and written.
inline constexpr std::size_t kOutputPieceSize = std::size_t{64} * 1024;

// Where a piece of at most `limit` bytes (`limit` > 0) may end: the length of a beginning of
// `bytes` after which the pieces, written one after the other, give the same text as the whole.
using PieceSplit = std::size_t (*)(std::string_view bytes, std::size_t limit);

// What a format makes of a repaired piece: appends it to `out` escaped or wrapped.
using PieceEscape = void (*)(std::string& out, std::string_view repaired);

// The length of the longest beginning of `bytes` of at most `limit` bytes (`limit` > 0) that
// ends where UTF-8 repair of the pieces gives the same text as repair of the whole.
[[nodiscard]] std::size_t utf8_safe_split(std::string_view bytes, std::size_t limit);

// Writes the UTF-8 repair of `bytes` piece by piece, each piece cut where `split` allows and,
// when `escape` is given, written as it makes it; flushes the sink whenever a piece's worth is
// pending, so that a large output is never built whole in memory. Returns the first output error.
[[nodiscard]] WriteResult write_repaired_in_pieces(ConsoleSink& sink, std::string_view bytes,
                                                   PieceSplit split = utf8_safe_split,
                                                   PieceEscape escape = nullptr);

// The same for a captured output, whose bytes beyond the memory are read back from its file a
// window at a time: the pieces are cut where they would be cut in the whole, so the text written
// is the same. A failed read is returned as the error.
[[nodiscard]] WriteResult write_repaired_in_pieces(ConsoleSink& sink, const CapturedOutput& output,
                                                   PieceSplit split = utf8_safe_split,
                                                   PieceEscape escape = nullptr);

} // namespace vorn::runner
