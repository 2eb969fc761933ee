#pragma once

// The nth lowest set bit of a 64-bit word, as the progressive JPEG decoder looks for the zero a
// refinement code is for.

#include <cstdint>

namespace img::detail {

/// The `n`th lowest set bit of `bits` alone (0 when it has fewer), one bit at a time.
inline std::uint64_t nth_bit_portable(std::uint64_t bits, int n) {
  for (; n > 0 && bits != 0; --n) bits &= bits - 1;
  return bits & (~bits + 1);
}

/// Whether nth_bit_deposited runs, and quickly, on this processor.
bool quick_deposit();

/// The same in one bit-deposit instruction; only where quick_deposit() says so.
std::uint64_t nth_bit_deposited(std::uint64_t bits, int n);

/// The `n`th lowest set bit of `bits` alone (0 when it has fewer).
inline std::uint64_t nth_bit(std::uint64_t bits, int n) {
  static const bool deposit = quick_deposit();
  return deposit ? nth_bit_deposited(bits, n) : nth_bit_portable(bits, n);
}

}  // namespace img::detail
