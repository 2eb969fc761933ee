/*
 * Holds Tcl values by counted reference and converts text between the program's UTF-8 and Tcl's
 * own internal form. Text enters through new_text and leaves through from_tcl, and both take a
 * shortcut when it is plain ASCII. Each handle owns one reference to a value that is never null,
 * not even after the handle was moved from, so get and the destructor need no check.
 */
#include "tk/obj.h"

#include <utility>

#include "tk/error.h"

namespace tk {
namespace {

Tcl_Encoding utf8_encoding() {
  // Looked up on the first call and kept for the rest of the process, so no conversion repeats the
  // lookup.
  static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

bool is_plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    // A zero byte also counts as not plain: Tcl's internal form writes U+0000 as the two bytes C0
    // 80, so it has to go through the conversion.
    if (c == 0 || c >= 0x80) return false;
  }
  return true;
}

Tcl_Obj* new_text(std::string_view utf8) {
  // Plain ASCII is the same in every form; only other text needs converting.
  if (is_plain_ascii(utf8)) return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
  Tcl_DString ds;
  Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &ds);
  Tcl_Obj* value = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
  Tcl_DStringFree(&ds);
  return value;
}

// The text pointer belongs to the value, so both paths copy the bytes into a string of their own
// before returning.
std::string from_tcl(Tcl_Obj* value) {
  int length = 0;
  const char* text = Tcl_GetStringFromObj(value, &length);
  std::string_view view(text, static_cast<std::size_t>(length));
  if (is_plain_ascii(view)) return std::string(view);
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8_encoding(), text, length, &ds);
  std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  return out;
}

}  // namespace

Obj::Obj() : value_(Tcl_NewObj()) { Tcl_IncrRefCount(value_); }

// A new Tcl value starts with a count of zero, so the increment makes this handle its owner; for
// an existing value it adds one owner beside the others.
Obj::Obj(Tcl_Obj* value) : value_(value ? value : Tcl_NewObj()) { Tcl_IncrRefCount(value_); }

Obj::Obj(std::string_view utf8) : value_(new_text(utf8)) { Tcl_IncrRefCount(value_); }

Obj::Obj(int number) : value_(Tcl_NewIntObj(number)) { Tcl_IncrRefCount(value_); }

Obj::Obj(long number) : value_(Tcl_NewLongObj(number)) { Tcl_IncrRefCount(value_); }

Obj::Obj(double number) : value_(Tcl_NewDoubleObj(number)) { Tcl_IncrRefCount(value_); }

Obj::Obj(const Obj& other) : value_(other.value_) { Tcl_IncrRefCount(value_); }

Obj::Obj(Obj&& other) noexcept : value_(other.value_) {
  // The moved-from handle gets a fresh empty value, which keeps its destructor and get valid.
  other.value_ = Tcl_NewObj();
  Tcl_IncrRefCount(other.value_);
}

// The parameter is already a copy or a moved value, so after the swap its destructor releases the
// old value, and assigning a handle to itself does no harm.
Obj& Obj::operator=(Obj other) noexcept {
  std::swap(value_, other.value_);
  return *this;
}

Obj::~Obj() { Tcl_DecrRefCount(value_); }

Obj Obj::list(std::initializer_list<Obj> words) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // The list takes its own reference to each element, so the words may go away afterwards.
  for (const Obj& word : words) Tcl_ListObjAppendElement(nullptr, list, word.get());
  return Obj(list);
}

Obj Obj::list(const std::vector<Obj>& words) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const Obj& word : words) Tcl_ListObjAppendElement(nullptr, list, word.get());
  return Obj(list);
}

std::string Obj::str() const { return from_tcl(value_); }

std::vector<Obj> split_list(const Obj& list) {
  int count = 0;
  const char** items = nullptr;
  // Tcl_SplitList parses the text form only, exactly as the toolkit reads lists.
  if (Tcl_SplitList(nullptr, Tcl_GetString(list.get()), &count, &items) != TCL_OK) {
    throw Error("malformed list");
  }
  std::vector<Obj> out;
  out.reserve(static_cast<std::size_t>(count));
  // The elements are already in Tcl's internal form and skip new_text. They are copied here
  // because one block holds the pointers and the strings, and the single Tcl_Free below releases
  // it all.
  for (int i = 0; i < count; ++i) out.emplace_back(Tcl_NewStringObj(items[i], -1));
  Tcl_Free(reinterpret_cast<char*>(items));
  return out;
}

}  // namespace tk
