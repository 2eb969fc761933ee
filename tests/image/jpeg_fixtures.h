#pragma once

// JPEG files written by libjpeg with the settings a test names (scan scripts, sampling, tables),
// and libjpeg's own decode of a whole file to compare with.

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace image_test {

struct Scan {
  std::vector<int> components;
  int ss, se, ah, al;
};

struct JpegRecipe {
  int width = 61, height = 37;
  bool progressive = true;
  int luma_h = 1, luma_v = 1;  // sampling of the first component
  std::vector<Scan> script{};  // empty: libjpeg's own progression
  int restart_rows = 0;
  J_COLOR_SPACE stored = JCS_YCbCr;  // JCS_RGB: the components written as they are
  int chroma_h = 1, chroma_v = 1;    // sampling of the other two
  bool grey = false;                 // one component
  bool optimize = false;             // Huffman tables made for the image
  bool noise = false;                // every pixel random: codes of every length
  int quality = 92;
};

// Pixels with edges, saturated colours and smooth parts, so that every coefficient and the
// clamping of the colour conversion matter.
inline std::vector<std::uint8_t> picture(int width, int height, bool all_noise = false) {
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  unsigned state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
      state = state * 1103515245u + 12345u;
      const int noise = int(state >> 24) % 64;
      if (all_noise) {
        p[0] = std::uint8_t(state >> 8);
        p[1] = std::uint8_t(state >> 16);
        p[2] = std::uint8_t(state >> 24);
        continue;
      }
      p[0] = std::uint8_t(x * 255 / std::max(width - 1, 1));
      p[1] = std::uint8_t(((x / 5 + y / 3) % 2) * 255);
      p[2] = std::uint8_t((y * 7 + noise) % 256);
    }
  }
  return rgb;
}

inline std::string encode(const JpegRecipe& recipe) {
  std::vector<std::uint8_t> rgb = picture(recipe.width, recipe.height, recipe.noise);
  if (recipe.grey) {
    for (std::size_t i = 0; i * 3 < rgb.size(); ++i) rgb[i] = rgb[i * 3 + 1];
    rgb.resize(rgb.size() / 3);
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(recipe.width);
  cinfo.image_height = JDIMENSION(recipe.height);
  cinfo.input_components = recipe.grey ? 1 : 3;
  cinfo.in_color_space = recipe.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (!recipe.grey) jpeg_set_colorspace(&cinfo, recipe.stored);
  jpeg_set_quality(&cinfo, recipe.quality, TRUE);
  cinfo.optimize_coding = recipe.optimize ? TRUE : FALSE;
  cinfo.comp_info[0].h_samp_factor = recipe.luma_h;
  cinfo.comp_info[0].v_samp_factor = recipe.luma_v;
  for (int c = 1; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = recipe.chroma_h;
    cinfo.comp_info[c].v_samp_factor = recipe.chroma_v;
  }
  cinfo.restart_in_rows = recipe.restart_rows;
  std::vector<jpeg_scan_info> scans;
  if (recipe.progressive && recipe.script.empty()) jpeg_simple_progression(&cinfo);
  if (!recipe.script.empty()) {
    for (const Scan& scan : recipe.script) {
      jpeg_scan_info info{};
      info.comps_in_scan = int(scan.components.size());
      for (std::size_t i = 0; i < scan.components.size(); ++i) {
        info.component_index[i] = scan.components[i];
      }
      info.Ss = scan.ss;
      info.Se = scan.se;
      info.Ah = scan.ah;
      info.Al = scan.al;
      scans.push_back(info);
    }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = int(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[std::size_t(cinfo.next_scanline) * std::size_t(recipe.width) *
                        std::size_t(cinfo.input_components)];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// libjpeg's own decode of the whole file to RGB (or grey), at 1/scale.
inline std::vector<std::uint8_t> whole_decode(const std::string& bytes, int scale = 1) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.num_components == 3) cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = unsigned(scale);
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
  std::vector<std::uint8_t> rgb(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &rgb[std::size_t(cinfo.output_scanline) * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

// Each component's DC alone, its AC in spectral bands, refinements down to the last bit, as
// some encoders write them.
inline const std::vector<Scan> kSeparateDc = {
    {{0}, 0, 0, 0, 0},   {{1}, 0, 0, 0, 0},  {{2}, 0, 0, 0, 0},  {{0}, 1, 18, 0, 1},
    {{0}, 19, 63, 0, 1}, {{1}, 1, 63, 0, 2}, {{2}, 1, 63, 0, 2}, {{1}, 1, 63, 2, 1},
    {{2}, 1, 63, 2, 1},  {{0}, 1, 63, 1, 0}, {{1}, 1, 63, 1, 0}, {{2}, 1, 63, 1, 0}};

// `intact` with one to three bits flipped at places from `skip` bytes on (past its headers) to
// 100 before its end, the next of a run of such copies made from `state`.
inline std::string damaged_copy(const std::string& intact, int round, unsigned& state,
                                std::size_t skip) {
  std::string damaged = intact;
  for (int k = 0; k < 1 + round % 3; ++k) {
    state = state * 1103515245u + 12345u;
    const std::size_t at = skip + (state >> 8) % (intact.size() - skip - 100);
    damaged[at] = char(std::uint8_t(damaged[at]) ^ std::uint8_t(1u << (state >> 28) % 8));
  }
  return damaged;
}

// Whether libjpeg's decode of the whole file warns (damaged data) or fails.
struct Complaint {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool warned;
};

inline bool whole_decode_complains(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  Complaint complaint{};
  cinfo.err = jpeg_std_error(&complaint.manager);
  complaint.manager.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<Complaint*>(c->err)->jump, 1);
  };
  complaint.manager.emit_message = [](j_common_ptr c, int level) {
    if (level < 0) reinterpret_cast<Complaint*>(c->err)->warned = true;
  };
  if (setjmp(complaint.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // A row libjpeg owns, so that its jump out of a failing decode leaves nothing behind.
  JSAMPARRAY row =
      (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                 cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return complaint.warned;
}

}  // namespace image_test
