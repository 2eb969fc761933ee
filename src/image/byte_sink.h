#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace img {

/// Where encoded bytes go, in order; it throws when it cannot take them.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

}  // namespace img
