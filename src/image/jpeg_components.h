#pragma once

// A progressive JPEG whose components are all full size, decoded a component on each thread.
//
// libjpeg reads a progressive file's scans one after the other on one thread, though each AC scan
// holds one component only. Such a file taken apart into one single-component JPEG per component
// (the interleaved DC scans split, every other scan copied as it is) decodes on as many threads,
// each through libjpeg's own inverse transform, and the planes then meet in libjpeg's own YCbCr
// to RGB arithmetic: the pixels are the ones libjpeg gives for the whole file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace img::detail {

/// The file as one single-component progressive JPEG per component, in the frame's order, each
/// with the file's tables and that component's scans. Nothing when the file is not a progressive
/// Huffman-coded JPEG of 8-bit full-size components without restart markers whose scans leave
/// every coefficient whole, or when anything in it is out of place (the data ends early, bytes
/// between markers, a scan out of the progression's order).
std::optional<std::vector<std::string>> jpeg_component_streams(const std::uint8_t* data,
                                                               std::size_t size);

/// Decodes a width x height YCbCr file of that kind into RGB pixels, each component on a thread
/// of its own, into the buffer `output` gives once the components are decoded (width x height x
/// 3 bytes). False, with nothing asked of `output`, when the file is not of that kind or libjpeg
/// warns about or refuses any component: the caller then decodes the file whole, and reports what
/// that finds.
bool decode_jpeg_by_component(const std::uint8_t* data, std::size_t size, int width, int height,
                              const std::function<std::uint8_t*()>& output);

}  // namespace img::detail
