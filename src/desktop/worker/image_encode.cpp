#include "desktop/worker/image_encode.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <vector>

namespace mvd::desktop::worker {

namespace {

std::vector<std::uint8_t> to_rgb(const platform::desktop::ScreenCapture& c) {
  std::vector<std::uint8_t> rgb(std::size_t{c.width} * c.height * 3);
  for (std::size_t p = 0; p < std::size_t{c.width} * c.height; ++p) {
    rgb[p * 3] = c.pixels[p * 4 + 2];
    rgb[p * 3 + 1] = c.pixels[p * 4 + 1];
    rgb[p * 3 + 2] = c.pixels[p * 4];
  }
  return rgb;
}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string out;
  std::string error;
  ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

void png_append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<PngWrite*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), size);
}
void png_flush(png_structp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  w->error = message;
  png_longjmp(png, 1);
}

}  // namespace

int jpeg_quality_of(std::uint8_t requested) { return requested == 0 ? 1 : std::min<int>(requested, 100); }

base::Result<std::string> encode_png(const platform::desktop::ScreenCapture& capture) {
  auto rgb = to_rgb(capture);
  PngWrite w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, png_fail, nullptr);
  if (!w.png) return base::fail("png: out of memory");
  w.info = png_create_info_struct(w.png);
  if (!w.info) return base::fail("png: out of memory");
  if (setjmp(png_jmpbuf(w.png))) return base::fail("png: " + w.error);
  png_set_write_fn(w.png, &w, png_append, png_flush);
  png_set_compression_level(w.png, 1);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(w.png, w.info, capture.width, capture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  for (std::uint32_t row = 0; row < capture.height; ++row)
    png_write_row(w.png, rgb.data() + std::size_t{row} * capture.width * 3);
  png_write_end(w.png, nullptr);
  return std::move(w.out);
}

namespace {
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};
[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}
}  // namespace

base::Result<std::string> encode_jpeg(const platform::desktop::ScreenCapture& capture, int quality) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return base::fail(std::string("jpeg: ") + error.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = capture.width;
  info.image_height = capture.height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(capture.pixels.data() + std::size_t{info.next_scanline} * capture.width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

}  // namespace mvd::desktop::worker
