#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <tcl.h>

namespace tk {

/// A counted reference to a Tcl value. Every text, file paths included, crosses into and out of
/// Tcl as UTF-8, converted with Tcl's own utf-8 encoding so that characters outside the Basic
/// Multilingual Plane survive.
class Obj {
 public:
  /// The empty text.
  Obj();
  /// Shares an existing value (may be null: then the empty text).
  explicit Obj(Tcl_Obj* value);
  Obj(std::string_view utf8);
  Obj(const char* utf8) : Obj(std::string_view(utf8)) {}
  Obj(const std::string& utf8) : Obj(std::string_view(utf8)) {}
  Obj(int number);
  Obj(long number);
  Obj(double number);
  Obj(const Obj& other);
  Obj(Obj&& other) noexcept;
  Obj& operator=(Obj other) noexcept;
  ~Obj();

  /// A Tcl list of the given words.
  static Obj list(std::initializer_list<Obj> words);
  static Obj list(const std::vector<Obj>& words);

  Tcl_Obj* get() const { return value_; }
  /// The value's text as UTF-8.
  std::string str() const;

 private:
  Tcl_Obj* value_;
};

/// Splits a Tcl list with Tcl's own parser; throws tk::Error on a malformed list.
std::vector<Obj> split_list(const Obj& list);

}  // namespace tk
