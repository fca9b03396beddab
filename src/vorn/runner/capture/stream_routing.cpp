#include "vorn/runner/capture/stream_routing.h"

#include "vorn/runner/capture/capture_buffer.h"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

namespace vorn::runner {

namespace {

// An unbuffered stream buffer: every write looks at the calling thread's slot, then either
// appends to that buffer or forwards to the stream's original buffer. Having no put area of its
// own keeps it free of shared state, so any number of threads may use it at once.
class SlotRoutingBuffer final : public std::streambuf {
public:
  explicit SlotRoutingBuffer(std::streambuf* original) : original_(original) {}

protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
      return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    if (const CaptureHandle& buffer = current_capture()) {
      buffer->append(std::string_view(data, static_cast<std::size_t>(count)));
      return count;
    }
    return original_->sputn(data, count);
  }

  int sync() override { return current_capture() ? 0 : original_->pubsync(); }

private:
  std::streambuf* original_;
};

} // namespace

void route_standard_streams() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: the streams may be used until the process ends.
    static auto* out = new SlotRoutingBuffer(std::cout.rdbuf());
    static auto* err = new SlotRoutingBuffer(std::cerr.rdbuf());
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  });
}

} // namespace vorn::runner
