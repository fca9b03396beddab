/*
 * Expands terminal capability strings, in which "%" introduces operators of a small stack machine.
 * read_token decodes one operator together with its operand and moves the position past it, guided
 * by a table that tells how each letter's operand is read. Expander::run copies the literal text
 * between operators and passes each token to apply, which works on the stack, the parameters, the
 * variables and the output. Conditionals are handled by moving the read position: skip uses the
 * same read_token to step over a branch. The first error ends the expansion and no partial text is
 * returned.
 */
#include "vorn/runner/term/parameterized_string.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace vorn::runner {
namespace {

// Maps expansion error values to messages. A value that no case names falls out of the switch to
// the general message at the end.
class ExpansionCategory final : public std::error_category {
public:
  const char* name() const noexcept override { return "vorn.term.expansion"; }
  std::string message(int value) const override {
    switch (static_cast<ExpansionError>(value)) {
    case ExpansionError::StackUnderflow:
      return "terminal capability pops from an empty stack";
    case ExpansionError::TypeMismatch:
      return "terminal capability mixes numbers and texts";
    case ExpansionError::DivisionByZero:
      return "terminal capability divides by zero";
    case ExpansionError::UnknownOperator:
      return "terminal capability uses an unknown % operator";
    case ExpansionError::MalformedOperand:
      return "terminal capability has a malformed operand";
    case ExpansionError::FieldTooWide:
      return "terminal capability asks for an output field that is too wide";
    }
    return "terminal capability cannot be expanded";
  }
};

// Widths and precisions above this are rejected rather than allowed to blow up the output.
constexpr std::size_t kMaxFieldWidth = 10000;
constexpr std::size_t kParameterCount = 9;
constexpr std::size_t kVariableCount = 26;

// The precision is optional because an absent one differs from zero: the number 0 prints as "0"
// without a precision and as nothing with ".0".
struct FormatSpec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
  char conversion = 'd';
};

// One "%" operator with its operand, as found at some position of the string.
struct Token {
  char op = 0;             // the operator letter; 'f' for a formatted output conversion
  std::int32_t number = 0; // constant, parameter index or variable slot
  FormatSpec format;
};

// Keeps the low 32 bits as a signed number, so arithmetic wraps round instead of overflowing:
// 2147483647 + 1 becomes -2147483648. Callers compute in 64 bits first, where sums and products of
// two 32-bit values fit.
std::int32_t wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits of a width or precision; fails above the allowed field width.
std::expected<std::size_t, std::error_code> read_field(std::string_view text, std::size_t& pos) {
  std::size_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    value = value * 10 + static_cast<std::size_t>(text[pos] - '0');
    // Checking after each digit keeps the value at 10000 or less before the next multiplication,
    // so a long run of digits cannot overflow. No digits at all give 0, which makes ".s" a
    // precision of zero.
    if (value > kMaxFieldWidth) {
      return std::unexpected(make_error_code(ExpansionError::FieldTooWide));
    }
    ++pos;
  }
  return value;
}

// How the text after an operator letter is read.
enum class OperandSyntax : std::uint8_t {
  // Must stay the first enumerator: the operand table starts zero-filled, and letters not entered
  // there have to read as Unknown.
  Unknown,       // not an operator
  None,          // the letter alone
  Conversion,    // an output conversion without flags: d o x X s
  Parameter,     // p1 .. p9
  Variable,      // Pa .. Pz, PA .. PZ, ga .. gz, gA .. gZ
  Character,     // 'c'
  Integer,       // {digits}
  FormatOptions, // flags, width and precision before a conversion, e.g. ":-5d", "03x", ".2s"
};

// Builds the lookup from operator byte to operand syntax at compile time. A letter added here as
// None also needs a case in Expander::apply or binary, otherwise it ends as an unknown operator.
// Indexes go through unsigned char because a plain char may be negative.
constexpr std::array<OperandSyntax, 256> make_operand_table() {
  std::array<OperandSyntax, 256> table{};
  for (const char op : std::string_view("%cl+-*/m&|^=><AO!~i?te;")) {
    table[static_cast<unsigned char>(op)] = OperandSyntax::None;
  }
  for (const char op : std::string_view("doxXs")) {
    table[static_cast<unsigned char>(op)] = OperandSyntax::Conversion;
  }
  // The colon lets a "-" or "+" flag follow, which would otherwise be an arithmetic operator.
  for (const char op : std::string_view(":# .0123456789")) {
    table[static_cast<unsigned char>(op)] = OperandSyntax::FormatOptions;
  }
  table['p'] = OperandSyntax::Parameter;
  table['P'] = OperandSyntax::Variable;
  table['g'] = OperandSyntax::Variable;
  table['\''] = OperandSyntax::Character;
  table['{'] = OperandSyntax::Integer;
  return table;
}

constexpr std::array<OperandSyntax, 256> kOperandSyntax = make_operand_table();

bool is_conversion(char c) {
  return kOperandSyntax[static_cast<unsigned char>(c)] == OperandSyntax::Conversion;
}

std::unexpected<std::error_code> malformed() {
  return std::unexpected(make_error_code(ExpansionError::MalformedOperand));
}

std::expected<std::int32_t, std::error_code> read_parameter(std::string_view text,
                                                            std::size_t& pos) {
  if (pos >= text.size() || text[pos] < '1' || text[pos] > '9') {
    return malformed();
  }
  // Parameters are numbered from 1 in the string and from 0 in the array, so "%p1" yields index 0;
  // "%p0" was refused above.
  return text[pos++] - '1';
}

// Variables a..z are the slots 0..25, A..Z the slots 26..51.
std::expected<std::int32_t, std::error_code> read_variable(std::string_view text,
                                                           std::size_t& pos) {
  if (pos >= text.size()) {
    return malformed();
  }
  const char name = text[pos++];
  if (name >= 'a' && name <= 'z') {
    return name - 'a';
  }
  if (name >= 'A' && name <= 'Z') {
    // Upper-case names follow the 26 lower-case ones, so "A" is slot 26 and "Z" slot 51, the last
    // one in the variables array.
    return static_cast<std::int32_t>(kVariableCount) + (name - 'A');
  }
  return malformed();
}

std::expected<std::int32_t, std::error_code> read_character(std::string_view text,
                                                            std::size_t& pos) {
  // The position is at the quoted character, and the closing quote must come right after it. The
  // character itself is not examined, so a quote or a percent sign can be a constant: "%'A'"
  // yields 65.
  if (pos + 1 >= text.size() || text[pos + 1] != '\'') {
    return malformed();
  }
  const std::int32_t value = static_cast<unsigned char>(text[pos]);
  pos += 2;
  return value;
}

std::expected<std::int32_t, std::error_code> read_integer(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::int64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    // The check runs before the next digit is added, so the 64-bit value cannot overflow:
    // 2147483647 is accepted and 2147483648 is malformed.
    if (value > INT32_MAX) {
      return malformed();
    }
    ++pos;
  }
  // Empty braces, a missing closing brace and any other character before it, including a minus
  // sign, are all malformed.
  if (pos == start || pos >= text.size() || text[pos] != '}') {
    return malformed();
  }
  ++pos;
  return static_cast<std::int32_t>(value);
}

// %[[:]flags][width[.precision]]conversion, from the character after the "%".
std::expected<FormatSpec, std::error_code> read_format_options(std::string_view text,
                                                               std::size_t& pos) {
  // Reading text[pos] without a bounds check relies on read_token, which has already looked at
  // this character.
  FormatSpec format;
  if (text[pos] == ':') {
    ++pos;
  }
  // Flags may come in any order and repeat. A leading zero is taken as a flag before the width is
  // read, so "03x" means zero padding to width 3, while in "10d" the 1 ends the flags and the
  // width is 10.
  for (; pos < text.size(); ++pos) {
    const char flag = text[pos];
    if (flag == '-') {
      format.left = true;
    } else if (flag == '+') {
      format.plus = true;
    } else if (flag == ' ') {
      format.space = true;
    } else if (flag == '#') {
      format.alternate = true;
    } else if (flag == '0') {
      format.zero = true;
    } else {
      break;
    }
  }
  const auto width = read_field(text, pos);
  if (!width) {
    return std::unexpected(width.error());
  }
  format.width = *width;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const auto precision = read_field(text, pos);
    if (!precision) {
      return std::unexpected(precision.error());
    }
    format.precision = *precision;
  }
  if (pos >= text.size()) {
    return malformed();
  }
  format.conversion = text[pos++];
  // Flags and widths must lead to one of d, o, x, X or s; anything else after them is an unknown
  // operator, even a letter that is valid on its own.
  if (!is_conversion(format.conversion)) {
    return std::unexpected(make_error_code(ExpansionError::UnknownOperator));
  }
  return format;
}

// Reads the operator that starts after the "%" at `pos - 1`, advancing `pos` past it.
std::expected<Token, std::error_code> read_token(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) {
    return malformed();
  }
  const char c = text[pos];
  Token token;
  token.op = c;
  std::expected<std::int32_t, std::error_code> operand = 0;
  switch (kOperandSyntax[static_cast<unsigned char>(c)]) {
  case OperandSyntax::Unknown:
    ++pos;
    return std::unexpected(make_error_code(ExpansionError::UnknownOperator));
  case OperandSyntax::None:
    ++pos;
    return token;
  case OperandSyntax::Conversion:
    ++pos;
    // Plain and flagged conversions share the letter 'f', so apply needs one case for both and
    // finds the real conversion in the format.
    token.op = 'f';
    token.format.conversion = c;
    return token;
  case OperandSyntax::FormatOptions: {
    auto format = read_format_options(text, pos);
    if (!format) {
      return std::unexpected(format.error());
    }
    token.op = 'f';
    token.format = *format;
    return token;
  }
  case OperandSyntax::Parameter:
    // The increment happens before the call and steps over the operator letter; the reader then
    // moves the same position past the operand.
    operand = read_parameter(text, ++pos);
    break;
  case OperandSyntax::Variable:
    operand = read_variable(text, ++pos);
    break;
  case OperandSyntax::Character:
    operand = read_character(text, ++pos);
    break;
  case OperandSyntax::Integer:
    operand = read_integer(text, ++pos);
    break;
  }
  if (!operand) {
    return std::unexpected(operand.error());
  }
  token.number = *operand;
  return token;
}

// The digits of a magnitude in base 8, 10 or 16; none for zero at precision 0.
std::string_view magnitude_digits(std::span<char> buffer, std::uint32_t magnitude, int base,
                                  bool upper, std::optional<std::size_t> precision) {
  // An absent precision does not compare equal to 0, so plain zero still gets its digit.
  if (magnitude == 0 && precision == 0) {
    return {};
  }
  // The 16-byte buffer is enough for each base used: the longest result is octal, where 4294967295
  // takes 11 digits. to_chars writes lower-case letters, hence the separate pass for "X".
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, base);
  if (upper) {
    for (char* digit = buffer.data(); digit != end.ptr; ++digit) {
      if (*digit >= 'a' && *digit <= 'f') {
        *digit = static_cast<char>(*digit - 'a' + 'A');
      }
    }
  }
  return {buffer.data(), end.ptr};
}

// A number as the C library's integer conversions write it: sign or "0x" prefix, digits padded
// with zeros to the precision (a "#" octal number starts with 0), then the field padded to the
// width with spaces on either side, or with zeros after the prefix.
void format_number(std::string& out, const FormatSpec& spec, std::int32_t value) {
  // Only "d" looks at the sign. The other bases print the bit pattern, so -1 in "x" is "ffffffff".
  const bool is_signed = spec.conversion == 'd';
  const int base = spec.conversion == 'o' ? 8 : is_signed ? 10 : 16;
  const bool negative = is_signed && value < 0;
  const auto bits = static_cast<std::uint32_t>(value);
  // Negating in unsigned arithmetic also works for -2147483648, whose magnitude does not fit a
  // signed 32-bit number.
  const std::uint32_t magnitude = negative ? 0U - bits : bits;

  std::array<char, 16> buffer{};
  const std::string_view digits =
      magnitude_digits(buffer, magnitude, base, spec.conversion == 'X', spec.precision);

  std::string_view prefix;
  if (negative) {
    prefix = "-";
  } else if (is_signed && spec.plus) {
    prefix = "+";
  } else if (is_signed && spec.space) {
    prefix = " ";
  } else if (spec.alternate && base == 16 && magnitude != 0) {
    prefix = spec.conversion == 'X' ? "0X" : "0x";
  }
  // A precision is a minimum digit count: 7 at precision 3 needs two zeros and becomes "007".
  std::size_t zeros =
      spec.precision && *spec.precision > digits.size() ? *spec.precision - digits.size() : 0;
  // The extra zero is added only when neither the precision nor the digits supply one: 8 becomes
  // "010", 0 stays "0", and 0 at precision 0 becomes "0" instead of empty.
  if (spec.alternate && base == 8 && zeros == 0 && (digits.empty() || digits.front() != '0')) {
    zeros = 1;
  }
  std::size_t length = prefix.size() + zeros + digits.size();
  const std::size_t padding = spec.width > length ? spec.width - length : 0;
  // Zero padding gives way to left alignment and to a precision. For "05d" and -42 the length is 3
  // and the padding 2, so two zeros go behind the sign and the result is "-0042". Adding the
  // padding to the length leaves no spaces to write below.
  if (spec.zero && !spec.left && !spec.precision) {
    zeros += padding;
    length += padding;
  }
  const std::size_t spaces = spec.width > length ? spec.width - length : 0;
  if (!spec.left) {
    out.append(spaces, ' ');
  }
  out.append(prefix);
  out.append(zeros, '0');
  out.append(digits);
  if (spec.left) {
    out.append(spaces, ' ');
  }
}

// The precision cuts the text by bytes before the width is applied, so ":-5.2s" turns "abc" into
// "ab" and three spaces. The flags other than left alignment have no effect on text.
void format_text(std::string& out, const FormatSpec& spec, std::string_view value) {
  if (spec.precision && *spec.precision < value.size()) {
    value = value.substr(0, *spec.precision);
  }
  const std::size_t padding = spec.width > value.size() ? spec.width - value.size() : 0;
  if (!spec.left) {
    out.append(padding, ' ');
  }
  out.append(value);
  if (spec.left) {
    out.append(padding, ' ');
  }
}

// Holds the state of one expansion. It is meant for a single run, since run moves the output away
// and leaves the stack, the variables and any changed parameters behind.
class Expander {
public:
  Expander(std::string_view text, std::span<const ExpansionValue> parameters) : text_(text) {
    // Values beyond the ninth are ignored, and positions the caller did not fill keep their
    // default value. The copies let "%i" change parameters without touching the caller's.
    for (std::size_t index = 0; index < kParameterCount && index < parameters.size(); ++index) {
      parameters_[index] = parameters[index];
    }
  }

  // Alternates between literal text and operators. With parameter 1, "[3%p1%dm" copies "[3",
  // pushes 1, pops and prints it, then copies "m", giving "[31m".
  std::expected<std::string, std::error_code> run() {
    std::size_t pos = 0;
    while (pos < text_.size()) {
      const std::size_t percent = text_.find('%', pos);
      if (percent == std::string_view::npos) {
        out_.append(text_.substr(pos));
        break;
      }
      out_.append(text_.substr(pos, percent - pos));
      pos = percent + 1;
      const auto token = read_token(text_, pos);
      if (!token) {
        return std::unexpected(token.error());
      }
      // The position is passed on because a conditional may move it past a whole branch.
      if (const std::error_code error = apply(*token, pos)) {
        return std::unexpected(error);
      }
    }
    // The explicit move avoids a copy, as a returned member is not moved by itself.
    return std::move(out_);
  }

private:
  std::error_code apply(const Token& token, std::size_t& pos) {
    switch (token.op) {
    case '%':
      out_.push_back('%');
      return {};
    case 'c': {
      const auto value = pop_number();
      if (!value) {
        return value.error();
      }
      // Just the low eight bits are written, so 321 comes out as the byte 65.
      out_.push_back(static_cast<char>(static_cast<unsigned char>(*value)));
      return {};
    }
    case 'f':
      return format(token.format);
    case 'p':
      stack_.push_back(parameters_[static_cast<std::size_t>(token.number)]);
      return {};
    case 'P': {
      const auto value = pop();
      if (!value) {
        return value.error();
      }
      variables_[static_cast<std::size_t>(token.number)] = *value;
      return {};
    }
    case 'g':
      stack_.push_back(variables_[static_cast<std::size_t>(token.number)]);
      return {};
    case '\'':
    case '{':
      // Character and integer constants were both turned into a number by read_token, so they are
      // pushed alike.
      stack_.push_back(token.number);
      return {};
    case 'l': {
      const auto value = pop();
      if (!value) {
        return value.error();
      }
      const auto* text = std::get_if<std::string_view>(&*value);
      if (text == nullptr) {
        return make_error_code(ExpansionError::TypeMismatch);
      }
      stack_.push_back(wrap(static_cast<std::int64_t>(text->size())));
      return {};
    }
    case '!':
    case '~': {
      const auto value = pop_number();
      if (!value) {
        return value.error();
      }
      // "!" is a logical test and "~" flips the bits: 0 becomes 1 with the first and -1 with the
      // second.
      stack_.push_back(token.op == '!' ? static_cast<std::int32_t>(*value == 0) : ~*value);
      return {};
    }
    case 'i':
      // Raises the first two parameters by one for later "%p" operators; values already on the
      // stack keep their old number, and texts are left alone. With parameter 4, "%i%p1%d" prints
      // 5.
      for (std::size_t index = 0; index < 2; ++index) {
        if (auto* number = std::get_if<std::int32_t>(&parameters_[index])) {
          *number = wrap(static_cast<std::int64_t>(*number) + 1);
        }
      }
      return {};
    // These have no effect when executed; they matter as the bounds that skip counts.
    case '?':
    case ';':
      return {};
    case 't': {
      const auto value = pop_number();
      if (!value) {
        return value.error();
      }
      // A nonzero value simply continues into the branch. With
      // "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;" and parameter 10 the test gives 0, so reading
      // resumes after "%e" and prints "92"; parameter 3 takes the first branch and prints "33".
      return *value != 0 ? std::error_code{} : skip(pos, true);
    }
    case 'e':
      // An "%e" is executed only at the end of a branch that was taken, because skip consumes the
      // one that follows a false test.
      return skip(pos, false);
    default:
      return binary(token.op);
    }
  }

  std::error_code binary(char op) {
    // The right operand was pushed last and so comes off first: "%p1%{8}%-" computes the parameter
    // minus 8.
    const auto right = pop_number();
    if (!right) {
      return right.error();
    }
    const auto left = pop_number();
    if (!left) {
      return left.error();
    }
    const std::int64_t x = *left;
    const std::int64_t y = *right;
    std::int64_t result = 0;
    switch (op) {
    case '+':
      result = x + y;
      break;
    case '-':
      result = x - y;
      break;
    case '*':
      result = x * y;
      break;
    case '/':
    case 'm':
      if (y == 0) {
        return make_error_code(ExpansionError::DivisionByZero);
      }
      // Both truncate towards zero as C++ does: -7 and 2 give -3 for "/" and -1 for "m". In 64
      // bits, dividing -2147483648 by -1 is defined, and wrap then brings it back to -2147483648.
      result = op == '/' ? x / y : x % y;
      break;
    case '&':
      result = x & y;
      break;
    case '|':
      result = x | y;
      break;
    case '^':
      result = x ^ y;
      break;
    case '=':
      result = x == y;
      break;
    case '>':
      result = x > y;
      break;
    case '<':
      result = x < y;
      break;
    case 'A':
      result = x != 0 && y != 0;
      break;
    case 'O':
      result = x != 0 || y != 0;
      break;
    default:
      return make_error_code(ExpansionError::UnknownOperator);
    }
    stack_.push_back(wrap(result));
    return {};
  }

  std::error_code format(const FormatSpec& spec) {
    const auto value = pop();
    if (!value) {
      return value.error();
    }
    // Numbers and texts are not converted into each other: "s" needs a text and the other
    // conversions need a number.
    if (spec.conversion == 's') {
      const auto* text = std::get_if<std::string_view>(&*value);
      if (text == nullptr) {
        return make_error_code(ExpansionError::TypeMismatch);
      }
      format_text(out_, spec, *text);
      return {};
    }
    const auto* number = std::get_if<std::int32_t>(&*value);
    if (number == nullptr) {
      return make_error_code(ExpansionError::TypeMismatch);
    }
    format_number(out_, spec, *number);
    return {};
  }

  // Skips a branch that is not taken: after a false "%t" up to its "%e" or "%;", after a taken
  // branch's "%e" up to the closing "%;". Nested conditionals are stepped over whole.
  std::error_code skip(std::size_t& pos, bool stop_at_else) {
    int depth = 0;
    while (true) {
      const std::size_t percent = text_.find('%', pos);
      if (percent == std::string_view::npos) {
        pos = text_.size();
        // A conditional without its closing "%;" runs to the end of the string and is not an
        // error.
        return {};
      }
      pos = percent + 1;
      // Decoding whole tokens keeps constants from being mistaken for bounds, as in "%'%'" or
      // "%';'". It also means that a malformed operator inside a skipped branch still fails the
      // expansion.
      const auto token = read_token(text_, pos);
      if (!token) {
        return token.error();
      }
      if (token->op == '?') {
        ++depth;
      } else if (token->op == ';') {
        if (depth == 0) {
          return {};
        }
        --depth;
      } else if (token->op == 'e' && depth == 0 && stop_at_else) {
        // An "%e" at a deeper level belongs to a nested conditional and is passed over. When a
        // taken branch has ended, stop_at_else is false, so further "%e" parts of an else-if chain
        // are skipped up to the final "%;".
        return {};
      }
    }
  }

  std::expected<ExpansionValue, std::error_code> pop() {
    if (stack_.empty()) {
      return std::unexpected(make_error_code(ExpansionError::StackUnderflow));
    }
    // The value is copied before pop_back, which would leave a reference to it dangling.
    const ExpansionValue value = stack_.back();
    stack_.pop_back();
    return value;
  }

  std::expected<std::int32_t, std::error_code> pop_number() {
    const auto value = pop();
    if (!value) {
      return std::unexpected(value.error());
    }
    const auto* number = std::get_if<std::int32_t>(&*value);
    if (number == nullptr) {
      return std::unexpected(make_error_code(ExpansionError::TypeMismatch));
    }
    return *number;
  }

  std::string_view text_;
  std::array<ExpansionValue, kParameterCount> parameters_{};
  // Room for both letter cases. Variables live as long as this object, so a value stored by one
  // capability string is not seen by the next expansion.
  std::array<ExpansionValue, 2 * kVariableCount> variables_{};
  std::vector<ExpansionValue> stack_;
  std::string out_;
};

} // namespace

const std::error_category& expansion_category() noexcept {
  // A single shared instance is needed because error categories are compared by address.
  static const ExpansionCategory category;
  return category;
}

std::error_code make_error_code(ExpansionError error) noexcept {
  return {static_cast<int>(error), expansion_category()};
}

std::expected<std::string, std::error_code>
expand_parameterized(std::string_view text, std::span<const ExpansionValue> parameters) {
  return Expander(text, parameters).run();
}

} // namespace vorn::runner
