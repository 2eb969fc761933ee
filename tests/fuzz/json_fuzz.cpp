// The JSON parser on arbitrary bytes: it accepts or throws JsonError, and whatever it accepts
// writes out and reads back as the same value, in both layouts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Json value;
  try {
    value = base::parse_json(text);
  } catch (const base::JsonError&) {
    return 0;
  }
  for (bool pretty : {false, true}) {
    if (base::parse_json(base::write_json(value, pretty)) != value) std::abort();
  }
  return 0;
}
