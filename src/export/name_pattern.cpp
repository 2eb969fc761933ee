/*
 * Parses a naming pattern into a list of literal and placeholder parts, then walks that list
 * either to build a name or to recognise one. for_tiles and for_folders call parse with the fields
 * each kind may use, and for_tiles also refuses patterns that cannot tell tiles apart. A pattern
 * holds either parts or an error, so expand on a refused one gives an empty string. What depends
 * on the values filled in is left to check_file_name, which takes the expanded name.
 */
#include "export/name_pattern.h"

#include <algorithm>
#include <cctype>

namespace exporting {

namespace {

struct FieldName {
  std::string_view name;
  PatternField field;
};

// The text field has no entry, so "{text}" is refused as an unknown placeholder like any other
// unlisted name.
constexpr FieldName kFieldNames[] = {
    {"stem", PatternField::stem},     {"row", PatternField::row},
    {"column", PatternField::column}, {"index", PatternField::index},
    {"rows", PatternField::rows},     {"columns", PatternField::columns},
    {"x", PatternField::x},           {"y", PatternField::y},
    {"w", PatternField::w},           {"h", PatternField::h},
};

std::optional<PatternField> field_named(std::string_view name) {
  for (const FieldName& entry : kFieldNames) {
    if (entry.name == name) return entry.field;
  }
  return std::nullopt;
}

// The cast matters because isdigit is undefined for negative values, which bytes above 0x7F become
// where char is signed.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The longest pad width taken: wider numbers say nothing more and names stay short.
constexpr int kMaxPadWidth = 20;

// Reports the first offending character only. Looking at single bytes is enough for UTF-8, since
// bytes of multi-byte characters are 0x80 or above and match none of these tests.
std::optional<PatternError> check_text(std::string_view text, base::PathStyle style) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\')
      return PatternError{PatternProblem::path_separator, std::string(1, c)};
    // Control characters are refused everywhere: Windows refuses them, and elsewhere a name
    // holding one cannot be typed or shown.
    if (byte < 0x20 || byte == 0x7F) {
      return PatternError{PatternProblem::forbidden_character, std::string(1, c)};
    }
    if (style == base::PathStyle::windows &&
        std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return PatternError{PatternProblem::forbidden_character, std::string(1, c)};
    }
  }
  return std::nullopt;
}

// The width counts digits, not the sign: -5 at width 3 gives "-005". A value longer than the width
// is written in full.
std::string number(int value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return value < 0 ? "-" + digits : digits;
}

// Matches the parts from index part on against name from position at, and succeeds only if the
// last part ends exactly at the end of the name. Numbers try their longest run of digits first and
// give digits back when the rest fails: for "{row}{column}" and "123", row first takes 123,
// leaving column nothing, then 12, leaving it 3.
bool matches_from(const std::vector<PatternPart>& parts, std::size_t part, std::string_view name,
                  std::size_t at, std::string_view stem) {
  if (part == parts.size()) return at == name.size();
  const PatternPart& p = parts[part];
  if (p.field == PatternField::text || p.field == PatternField::stem) {
    const std::string_view want = p.field == PatternField::text ? std::string_view(p.text) : stem;
    if (name.substr(at, want.size()) != want) return false;
    return matches_from(parts, part + 1, name, at + want.size(), stem);
  }
  // A number: at least one digit, at least its width; the rest of the name decides how many.
  std::size_t end = at;
  while (end < name.size() && is_digit(name[end])) ++end;
  // At least 1 even without a width, which also ends the countdown below before the unsigned
  // length could wrap past zero.
  const std::size_t least = static_cast<std::size_t>(std::max(p.width, 1));
  for (std::size_t length = end - at; length >= least; --length) {
    if (matches_from(parts, part + 1, name, at + length, stem)) return true;
  }
  return false;
}

}  // namespace

NamePattern NamePattern::parse(std::string_view text, const std::vector<PatternField>& allowed,
                               base::PathStyle style) {
  NamePattern pattern;
  // Dropping the parts read so far keeps a refused pattern from expanding to half a name.
  auto fail = [&pattern](PatternProblem problem, std::string detail = {}) {
    pattern.parts_.clear();
    pattern.error_ = PatternError{problem, std::move(detail)};
    return pattern;
  };
  if (text.empty()) return fail(PatternProblem::empty);
  std::string literal;
  // Skips empty text, so adjacent placeholders get no empty part between them; the clear puts the
  // moved-from string back into a known state.
  auto flush = [&] {
    if (!literal.empty()) pattern.parts_.push_back({PatternField::text, std::move(literal), 0});
    literal.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        literal += '}';
        i += 2;
        continue;
      }
      // The closing brace of a placeholder is skipped together with it further down, so a single
      // one met here has no opener.
      return fail(PatternProblem::unclosed_brace, "}");
    }
    if (c != '{') {
      literal += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      literal += '{';
      i += 2;
      continue;
    }
    const std::size_t close = text.find('}', i + 1);
    const std::size_t next_open = text.find('{', i + 1);
    // Another opening brace before the closing one means this one was never closed, as in
    // "{row_{column}". With no further opening brace next_open is npos, which is never below
    // close.
    if (close == std::string_view::npos || next_open < close) {
      return fail(PatternProblem::unclosed_brace, "{");
    }
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    const std::size_t colon = inside.find(':');
    const std::string_view name = inside.substr(0, colon);
    const std::optional<PatternField> field = field_named(name);
    if (!field || std::find(allowed.begin(), allowed.end(), *field) == allowed.end()) {
      return fail(PatternProblem::unknown_placeholder, std::string(name));
    }
    int width = 0;
    if (colon != std::string_view::npos) {
      const std::string_view padding = inside.substr(colon + 1);
      // Takes a 0 followed by one or two digits: "03" gives 3 and "020" gives 20, while "3" is
      // refused here and "00" by the range check below.
      const bool digits = padding.size() >= 2 && padding.size() <= 3 && padding[0] == '0' &&
                          std::all_of(padding.begin(), padding.end(), is_digit);
      if (!digits || *field == PatternField::stem) {
        return fail(PatternProblem::bad_padding, std::string(inside));
      }
      // At most two digits are left, so stoi can neither throw nor overflow.
      width = std::stoi(std::string(padding.substr(1)));
      if (width < 1 || width > kMaxPadWidth)
        return fail(PatternProblem::bad_padding, std::string(inside));
    }
    // The literal text gathered so far has to go in before the placeholder to keep the parts in
    // pattern order.
    flush();
    pattern.parts_.push_back({*field, {}, width});
    i = close + 1;
  }
  flush();
  // Runs on the parsed literals, so the braces and colons of the placeholder syntax are not taken
  // for characters of the name.
  for (const PatternPart& part : pattern.parts_) {
    if (part.field != PatternField::text) continue;
    if (auto error = check_text(part.text, style)) return fail(error->problem, error->detail);
  }
  // A pattern of pure text is already the whole name, so whole-name rules such as the refusal of
  // ".." can be applied now; with placeholders the name is known only after expand.
  if (pattern.parts_.size() == 1 && pattern.parts_[0].field == PatternField::text) {
    if (auto error = check_file_name(pattern.parts_[0].text, style)) {
      return fail(error->problem, error->detail);
    }
  }
  return pattern;
}

NamePattern NamePattern::for_tiles(std::string_view text, base::PathStyle style) {
  NamePattern pattern = parse(text,
                              {PatternField::stem, PatternField::row, PatternField::column,
                               PatternField::index, PatternField::rows, PatternField::columns,
                               PatternField::x, PatternField::y, PatternField::w, PatternField::h},
                              style);
  // A pattern naming no place in the grid gives every tile of an image one name. One that tells
  // rows alone (or columns alone) apart is checked against each image's grid.
  if (pattern.valid() && !pattern.uses(PatternField::row) && !pattern.uses(PatternField::column) &&
      !pattern.uses(PatternField::index) && !pattern.uses(PatternField::x) &&
      !pattern.uses(PatternField::y)) {
    pattern.parts_.clear();
    pattern.error_ = PatternError{PatternProblem::same_names, {}};
  }
  return pattern;
}

NamePattern NamePattern::for_folders(std::string_view text, base::PathStyle style) {
  return parse(text, {PatternField::stem, PatternField::rows, PatternField::columns}, style);
}

bool NamePattern::uses(PatternField field) const {
  return std::any_of(parts_.begin(), parts_.end(),
                     [field](const PatternPart& part) { return part.field == field; });
}

std::string NamePattern::expand(const TileNameValues& values, const PadWidths& pad) const {
  std::string out;
  for (const PatternPart& part : parts_) {
    // A width written in the pattern wins over the caller's: "{row:03}" with pad.row 5 still gives
    // 3 digits. Fields called without a pad width are padded only by their own.
    auto num = [&part](int value, int pad_width = 0) {
      return number(value, part.width > 0 ? part.width : pad_width);
    };
    switch (part.field) {
      case PatternField::text:
        out += part.text;
        break;
      case PatternField::stem:
        out += values.stem;
        break;
      case PatternField::row:
        out += num(values.row, pad.row);
        break;
      case PatternField::column:
        out += num(values.column, pad.column);
        break;
      case PatternField::index:
        out += num(values.index, pad.index);
        break;
      case PatternField::rows:
        out += num(values.rows);
        break;
      case PatternField::columns:
        out += num(values.columns);
        break;
      case PatternField::x:
        out += num(values.x);
        break;
      case PatternField::y:
        out += num(values.y);
        break;
      case PatternField::w:
        out += num(values.w);
        break;
      case PatternField::h:
        out += num(values.h);
        break;
    }
  }
  return out;
}

bool NamePattern::matches(std::string_view file_name, std::string_view stem,
                          std::string_view extension) const {
  // The size test comes first because the subtraction after it would wrap for a name shorter than
  // the extension. The comparison is exact, so ".PNG" does not match ".png".
  if (!valid() || file_name.size() < extension.size() ||
      file_name.substr(file_name.size() - extension.size()) != extension) {
    return false;
  }
  return matches_from(parts_, 0, file_name.substr(0, file_name.size() - extension.size()), 0, stem);
}

std::optional<PatternError> check_file_name(std::string_view name, base::PathStyle style) {
  if (name.empty()) return PatternError{PatternProblem::empty, {}};
  if (name == "." || name == "..")
    return PatternError{PatternProblem::reserved_name, std::string(name)};
  // Empty names have returned by now, which the calls to back() below rely on.
  if (auto error = check_text(name, style)) return error;
  // Windows drops a trailing dot or space, so two names would meet in one file.
  if (style == base::PathStyle::windows && (name.back() == '.' || name.back() == ' ')) {
    return PatternError{PatternProblem::reserved_name, std::string(name)};
  }
  return std::nullopt;
}

}  // namespace exporting
