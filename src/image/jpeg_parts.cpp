#include "image/jpeg_parts.h"

#include <algorithm>

#include "image/jpeg_bands.h"
#include "image/jpeg_components.h"
#include "image/jpeg_progressive.h"
#include "image/jpeg_reduced.h"
#include "image/row_gate.h"
#include "platform/machine.h"

namespace img::detail {

bool decode_jpeg_in_parts(const std::uint8_t* data, std::size_t size, int scale, int width,
                          int height, int components, const std::function<std::uint8_t*()>& output,
                          const std::atomic<bool>* stop, RowGate* rows) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  // At a quarter, where the bands may run they are quicker (the readers then keep 25 coefficients
  // of every block: a 24 MP photo in 35 ms against the bands' 28 on 15 cores); below their cores
  // the reduced decode is (100 ms against libjpeg's 127-188 on 2).
  const bool reduced_first =
      scale == 8 || (scale == 4 && int(std::max(1u, platform::usable_cores())) < kMinBandCores);
  if (reduced_first &&
      decode_jpeg_reduced(data, size, scale, width, height, components, output, 0, stop)) {
    return true;
  }
  if (stopped()) return false;
  if (decode_progressive_jpeg(data, size, scale, width, height, components, output, 0, stop,
                              rows)) {
    return true;
  }
  if (stopped() || (rows != nullptr && rows->any_done())) return false;
  if (scale == 1 && components == 3 &&
      decode_jpeg_by_component(data, size, width, height, output)) {
    return true;
  }
  if (stopped()) return false;
  return decode_jpeg_in_bands(data, size, scale, width, height, components, output, {}, stop);
}

}  // namespace img::detail
