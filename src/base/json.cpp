/*
 * Turns JSON text into a tree of Json values and back. Parser reads by recursive descent with a
 * single position that moves forward through the text, and write_value() walks the tree
 * recursively, appending to one string. Both directions check strings with utf8_length(), so text
 * that is not UTF-8 is neither accepted nor written. Syntax errors, values of the wrong kind and
 * unwritable values are all reported by throwing JsonError.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace base {

namespace {

const char* kind_name(Json::Kind kind) {
  switch (kind) {
    case Json::Kind::null:
      return "null";
    case Json::Kind::boolean:
      return "a boolean";
    case Json::Kind::number:
      return "a number";
    case Json::Kind::string:
      return "a string";
    case Json::Kind::array:
      return "an array";
    case Json::Kind::object:
      return "an object";
  }
  return "a value";
}

// The kind names carry their article so that the message reads as a sentence, such as "expected a
// number, found null".
[[noreturn]] void wrong_kind(Json::Kind wanted, Json::Kind found) {
  throw JsonError(std::string("expected ") + kind_name(wanted) + ", found " + kind_name(found));
}

/// The length of the UTF-8 sequence starting at text[i] (0 when it is not a valid one:
/// overlong forms, surrogates and code points beyond U+10FFFF are refused).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms, so a two-byte
  // sequence needs no range check later. The masks keep the payload bits of the lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The lead byte alone does not exclude these: E0 80 80 decodes to 0, which is overlong, and ED
  // A0 80 decodes to the surrogate 0xD800.
  if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return 0;
  if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return 0;
  return length;
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which parse_string() ensures before
// calling. For 0xE9 the two-byte branch writes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Each parse function for a value starts with pos_ on the value's first character and leaves it
// just past the last one. The text is only viewed, so it must stay alive while the parser runs.
class Parser {
 public:
  Parser(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

  Json parse_document() {
    skip_space();
    Json value = parse_value(0);
    skip_space();
    // A document holds exactly one value, so "1 2" is refused at byte 2.
    if (pos_ != text_.size()) fail("unexpected text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError(what + " at byte " + std::to_string(pos_));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // The '\0' given at the end matches no JSON punctuation or digit, so callers can compare without
  // a bounds check of their own. A real NUL byte in the text looks the same here, which is why
  // at_end() is asked where the difference matters.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  void expect_word(std::string_view word) {
    // substr() stops at the end of the text, so a cut-off word such as "tru" is a mismatch and not
    // a read beyond the end.
    if (text_.substr(pos_, word.size()) != word) fail("invalid literal");
    pos_ += word.size();
  }

  // Here depth counts the arrays and objects already open around the value. With a maximum of 1,
  // [1] is accepted, while the inner array of [[1]] gets depth 2 and is refused; with 0 only plain
  // values pass.
  Json parse_value(int depth) {
    if (at_end()) fail("unexpected end of text");
    switch (peek()) {
      case '{':
        return parse_object(depth + 1);
      case '[':
        return parse_array(depth + 1);
      case '"':
        return Json(parse_string());
      case 't':
        expect_word("true");
        return Json(true);
      case 'f':
        expect_word("false");
        return Json(false);
      case 'n':
        expect_word("null");
        return Json();
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return Json(parse_number());
        fail("unexpected character");
    }
  }

  Json parse_array(int depth) {
    if (depth > max_depth_) fail("nested too deeply");
    ++pos_;
    JsonArray items;
    skip_space();
    if (peek() == ']') {
      ++pos_;
      return Json(std::move(items));
    }
    // After a comma the loop goes straight to parse_value(), so a trailing comma as in [1,] fails
    // on the bracket as an unexpected character.
    while (true) {
      skip_space();
      items.push_back(parse_value(depth));
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return Json(std::move(items));
      }
      fail("expected ',' or ']'");
    }
  }

  Json parse_object(int depth) {
    if (depth > max_depth_) fail("nested too deeply");
    ++pos_;
    JsonObject members;
    skip_space();
    if (peek() == '}') {
      ++pos_;
      return Json(std::move(members));
    }
    while (true) {
      skip_space();
      if (peek() != '"') fail("expected a member name");
      std::string key = parse_string();
      for (const auto& member : members) {
        if (member.first == key) fail("duplicate member name");
      }
      skip_space();
      if (peek() != ':') fail("expected ':'");
      ++pos_;
      skip_space();
      Json value = parse_value(depth);
      members.emplace_back(std::move(key), std::move(value));
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return Json(std::move(members));
      }
      fail("expected ',' or '}'");
    }
  }

  std::uint32_t parse_hex4() {
    // Checking all four characters up front lets the loop read without testing for the end.
    if (pos_ + 4 > text_.size()) fail("truncated escape");
    std::uint32_t code = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[pos_++];
      // Each digit shifts the earlier ones up by four bits: 00e9 becomes 0, 0, 0xE, 0xE9.
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail("invalid escape");
      }
    }
    return code;
  }

  std::string parse_string() {
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) fail("unterminated string");
      // Without the unsigned type, bytes from 0x80 up could be negative and would be taken for
      // control characters below.
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) fail("control character in string");
      if (c == '\\') {
        ++pos_;
        if (at_end()) fail("unterminated string");
        const char e = text_[pos_++];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out += e;
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            std::uint32_t code = parse_hex4();
            // A low half may only follow a high half, so meeting one first is an error.
            if (code >= 0xDC00 && code <= 0xDFFF) fail("lone surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
              if (text_.substr(pos_, 2) != "\\u") fail("lone surrogate");
              pos_ += 2;
              const std::uint32_t low = parse_hex4();
              if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate");
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, code);
            break;
          }
          default:
            // Steps back so that the reported position is the bad letter and not the character
            // after it.
            --pos_;
            fail("invalid escape");
        }
        continue;
      }
      // Unescaped text is copied one whole sequence at a time, so a multi-byte character is
      // checked before any of it reaches the result.
      const std::size_t length = utf8_length(text_, pos_);
      if (length == 0) fail("invalid UTF-8");
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  // The JSON grammar is checked by hand before the conversion, because std::from_chars also takes
  // forms that JSON forbids, such as 01 or inf. The conversion then gets exactly the characters
  // from start to pos_, and it does not depend on the locale.
  double parse_number() {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t first = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ - first;
    };
    if (peek() == '-') ++pos_;
    // A leading zero has to stand alone before the fraction or exponent: 0.5 and 0e1 pass, 01 does
    // not.
    if (peek() == '0') {
      ++pos_;
      if (peek() >= '0' && peek() <= '9') fail("leading zero");
    } else if (digits() == 0) {
      fail("expected a digit");
    }
    if (peek() == '.') {
      ++pos_;
      if (digits() == 0) fail("expected a digit");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (digits() == 0) fail("expected a digit");
    }
    double value = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
      // Underflow reads as zero; only a number too large for a double is refused.
      std::size_t e = std::string_view(first, last - first).find_first_of("eE");
      // The sign of the exponent tells the two cases apart: 1e-400 gives zero, 1e400 is refused.
      if (e == std::string_view::npos || first[e + 1] != '-') {
        pos_ = start;
        fail("number out of range");
      }
      return 0.0;
    }
    if (error != std::errc() || end != last) {
      // Going back to the start makes the error name the number's first byte.
      pos_ = start;
      fail("invalid number");
    }
    return value;
  }

  std::string_view text_;
  int max_depth_;
  // Byte offset of the next character to read. It never passes the end of the text, which substr()
  // relies on, as it throws for a start beyond the end.
  std::size_t pos_ = 0;
};

// Throws on invalid UTF-8 when it reaches the bad bytes, so out may already hold the quote and the
// text before them.
void write_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_length(text, i);
      if (length == 0) throw JsonError("string is not UTF-8");
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void write_number(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(value)) throw JsonError("number is not finite");
  // The shortest round-trip form of a double takes at most 24 characters, so the buffer leaves
  // room to spare.
  char buffer[32];
  // The shortest text that reads back as the same double.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) throw JsonError("number cannot be written");
  out.append(buffer, end);
}

// Here depth is the indent level of the line the value begins on. When pretty, items go one level
// deeper and the closing bracket returns to depth: an array at depth 1 has its items after four
// spaces and its bracket after two. Empty arrays and objects stay on one line as [] or {}.
void write_value(std::string& out, const Json& value, bool pretty, int depth) {
  const auto newline = [&](int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.kind()) {
    case Json::Kind::null:
      out += "null";
      return;
    case Json::Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      return;
    case Json::Kind::number:
      write_number(out, value.as_number());
      return;
    case Json::Kind::string:
      write_string(out, value.as_string());
      return;
    case Json::Kind::array: {
      const JsonArray& items = value.as_array();
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        write_value(out, items[i], pretty, depth + 1);
      }
      if (!items.empty()) newline(depth);
      out += ']';
      return;
    }
    case Json::Kind::object: {
      const JsonObject& members = value.as_object();
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        write_string(out, members[i].first);
        out += pretty ? ": " : ":";
        write_value(out, members[i].second, pretty, depth + 1);
      }
      if (!members.empty()) newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

// The kind is checked before std::get, here and in the accessors below, so a mismatch raises
// JsonError naming both kinds instead of std::bad_variant_access. Nothing is converted between
// kinds.
bool Json::as_bool() const {
  if (kind() != Kind::boolean) wrong_kind(Kind::boolean, kind());
  return std::get<bool>(value_);
}

double Json::as_number() const {
  if (kind() != Kind::number) wrong_kind(Kind::number, kind());
  return std::get<double>(value_);
}

const std::string& Json::as_string() const {
  if (kind() != Kind::string) wrong_kind(Kind::string, kind());
  return std::get<std::string>(value_);
}

const JsonArray& Json::as_array() const {
  if (kind() != Kind::array) wrong_kind(Kind::array, kind());
  return std::get<JsonArray>(value_);
}

// The reference leads into this value, so changes made through it change the tree.
JsonArray& Json::as_array() {
  if (kind() != Kind::array) wrong_kind(Kind::array, kind());
  return std::get<JsonArray>(value_);
}

const JsonObject& Json::as_object() const {
  if (kind() != Kind::object) wrong_kind(Kind::object, kind());
  return std::get<JsonObject>(value_);
}

JsonObject& Json::as_object() {
  if (kind() != Kind::object) wrong_kind(Kind::object, kind());
  return std::get<JsonObject>(value_);
}

// A null result means only that the member is absent; calling this on a value that is not an
// object throws. The pointer leads into the object and may dangle once members are added or
// removed.
const Json* Json::find(std::string_view key) const {
  for (const auto& member : as_object()) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

const Json& Json::at(std::string_view key) const {
  const Json* found = find(key);
  if (!found) throw JsonError("missing member \"" + std::string(key) + "\"");
  return *found;
}

// A null value turns into an object on its first member, so a tree can be built from a default
// Json; other kinds that are not objects throw. Use the returned reference before adding further
// members, since growth may move them.
Json& Json::set(std::string key, Json value) {
  if (is_null()) value_ = JsonObject{};
  JsonObject& members = as_object();
  members.emplace_back(std::move(key), std::move(value));
  return members.back().second;
}

// The depth limit bounds the parser's recursion, and with it the stack that nested input can use.
Json parse_json(std::string_view text, int max_depth) {
  return Parser(text, max_depth).parse_document();
}

// This and the next function append to out with the same escaping and number format as
// write_json(), for callers that assemble text without building a tree.
void append_json_string(std::string& out, std::string_view text) { write_string(out, text); }

void append_json_number(std::string& out, double value) { write_number(out, value); }

// Compact output is a single line, since line breaks inside strings are escaped; pretty output
// ends with a newline.
std::string write_json(const Json& value, bool pretty) {
  std::string out;
  write_value(out, value, pretty, 0);
  if (pretty) out += '\n';
  return out;
}

}  // namespace base
