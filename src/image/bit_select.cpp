#include "image/bit_select.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace img::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Intel's and AMD's from Zen 3 on; before, and on processors derived from theirs, the
// instruction runs in microcode, a cycle a bit.
bool quick_deposit() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("bmi2")) return false;
  if (__builtin_cpu_is("intel")) return true;
  return __builtin_cpu_is("amd") && !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("znver1") &&
         !__builtin_cpu_is("znver2");
}

__attribute__((target("bmi2"))) std::uint64_t nth_bit_deposited(std::uint64_t bits, int n) {
  return _pdep_u64(std::uint64_t(1) << n, bits);
}

#else

bool quick_deposit() { return false; }

std::uint64_t nth_bit_deposited(std::uint64_t bits, int n) { return nth_bit_portable(bits, n); }

#endif

}  // namespace img::detail
