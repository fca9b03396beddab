#include "vorn/runner/internal/value_text.h"

#include "vorn/runner/capture/failure.h"

#include <ios>
#include <sstream>

namespace vorn::internal {

namespace {
// Every value goes through one kind of stream with the same settings, so that a number reads the
// same whichever way it came.
template <class Value> std::string stream_text(const Value& value) {
  std::ostringstream text;
  text << std::boolalpha << value;
  return std::move(text).str();
}
} // namespace

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

std::string char_text(char value) {
  return std::string(1, value);
}

std::string signed_text(long long value) {
  return std::to_string(value);
}

std::string unsigned_text(unsigned long long value) {
  return std::to_string(value);
}

std::string floating_text(double value) {
  return stream_text(value);
}

std::string floating_text(long double value) {
  return stream_text(value);
}

std::string pointer_text(const volatile void* value) {
  return stream_text(const_cast<const void*>(value));
}

std::string c_string_text(const char* text) {
  return text != nullptr ? std::string(text) : std::string("(null)");
}

std::string type_text(const std::type_info& type) {
  return "<value of type " + demangled_type_name(type) + ">";
}

std::string streamed_text(StreamWriter write, const void* value) {
  std::ostringstream text;
  text << std::boolalpha;
  write(text, value);
  return std::move(text).str();
}

} // namespace vorn::internal
