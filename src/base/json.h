#pragma once

// One JSON value type with a strict parser and a writer: UTF-8 text only, numbers as double
// written so that they read back bit for bit, objects in the order their members were given.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace base {

class Json;
using JsonArray = std::vector<Json>;
/// Members in order; a parsed object never has two members of one name.
using JsonObject = std::vector<std::pair<std::string, Json>>;

/// Thrown by the parser for text that is not one strict JSON value, and by the accessors for a
/// value of another kind; what() says what and, for the parser, at which byte.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Json {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool value) : value_(value) {}
  Json(double value) : value_(value) {}
  Json(int value) : value_(static_cast<double>(value)) {}
  Json(std::string value) : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(JsonArray value) : value_(std::move(value)) {}
  Json(JsonObject value) : value_(std::move(value)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_null() const { return kind() == Kind::null; }

  /// The value as that kind; throws JsonError when it is another.
  bool as_bool() const;
  double as_number() const;
  const std::string& as_string() const;
  const JsonArray& as_array() const;
  JsonArray& as_array();
  const JsonObject& as_object() const;
  JsonObject& as_object();

  /// The member of an object named key, or null when there is none; throws JsonError when this
  /// is not an object.
  const Json* find(std::string_view key) const;
  /// The member named key; throws JsonError when this is not an object or has no such member.
  const Json& at(std::string_view key) const;
  /// Appends a member to an object (null becomes an empty object first).
  Json& set(std::string key, Json value);

  friend bool operator==(const Json&, const Json&) = default;

 private:
  std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject> value_;
};

/// How deep arrays and objects may nest in parsed text.
inline constexpr int kJsonMaxDepth = 64;

/// Parses exactly one JSON value (RFC 8259, nothing before or after it but white space): no
/// comments, trailing commas, duplicate member names, invalid UTF-8, lone surrogates, leading
/// zeros or numbers beyond double's range; nesting at most max_depth deep. Throws JsonError.
Json parse_json(std::string_view text, int max_depth = kJsonMaxDepth);

/// The value as JSON text, indented by two spaces per level when pretty. Numbers are written in
/// the shortest form that reads back as the same double. Throws JsonError for a number that is
/// not finite or a string that is not UTF-8.
std::string write_json(const Json& value, bool pretty = false);

/// Appends text as a JSON string (quoted and escaped), for writers that stream large documents.
/// Throws JsonError when text is not UTF-8.
void append_json_string(std::string& out, std::string_view text);
/// Appends a number in the shortest form that reads back as the same double. Throws JsonError
/// when it is not finite.
void append_json_number(std::string& out, double value);

}  // namespace base
