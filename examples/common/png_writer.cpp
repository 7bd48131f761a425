/*
 * RgbImage keeps packed 8-bit RGB pixels row after row, pixel (x, y) starting at byte (y·width +
 * x)·3. save_png hands those rows to libpng through the stream provided by write_whole_file.
 * libpng reports failures through on_png_error, which stores the message and longjmps back to the
 * setjmp in save_png. There the writer is destroyed and a runtime_error is thrown. Write callbacks
 * turn a failed stream into a libpng error, so that error takes the same path.
 */
#include "common/png_writer.h"

#include "common/whole_file.h"

#include <ostream>
#include <stdexcept>

#include <png.h>

namespace velta::examples {

RgbImage::RgbImage(int width, int height, Rgb background) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("RgbImage: the size must be positive, not " +
                                std::to_string(width) + " x " + std::to_string(height) + ".");
  }
  // Multiplying in size_t keeps large sizes from overflowing int: 100 × 50 gives 15000 bytes.
  bytes_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < bytes_.size(); i += 3) {
    bytes_[i] = background[0];
    bytes_[i + 1] = background[1];
    bytes_[i + 2] = background[2];
  }
}

void RgbImage::set(int x, int y, Rgb colour) {
  // Pixels outside the picture are dropped silently, so drawing clips at the edges; get throws
  // instead.
  if (!contains(x, y)) return;
  // With width 100, pixel (2, 1) starts at (100 + 2) × 3 = 306.
  const auto start = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(x)) *
                     3;
  bytes_[start] = colour[0];
  bytes_[start + 1] = colour[1];
  bytes_[start + 2] = colour[2];
}

Rgb RgbImage::get(int x, int y) const {
  if (!contains(x, y)) throw std::out_of_range("RgbImage::get: pixel outside the picture.");
  const auto start = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(x)) *
                     3;
  return {bytes_[start], bytes_[start + 1], bytes_[start + 2]};
}

namespace {

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  // The error pointer is the std::string passed to png_create_write_struct in save_png; the
  // message is copied before the jump because png_longjmp does not return.
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}

// Warnings are ignored and writing continues.
void on_png_warning(png_structp, png_const_charp) {}

void write_to_stream(png_structp png, png_bytep data, png_size_t size) {
  // The io pointer is the stream registered by png_set_write_fn.
  auto* stream = static_cast<std::ostream*>(png_get_io_ptr(png));
  stream->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A full disk must stop the picture here rather than let libpng go on writing.
  if (!*stream) png_error(png, "the stream failed");
}

void flush_stream(png_structp png) { static_cast<std::ostream*>(png_get_io_ptr(png))->flush(); }

} // namespace

void save_png(const std::string& path, const RgbImage& image) {
  write_whole_file(path, true, [&path, &image](std::ostream& stream) {
    std::string error;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (png == nullptr) throw std::runtime_error("libpng: cannot create a writer.");
    png_infop info = png_create_info_struct(png);
    // One pointer per row, width × 3 bytes apart, all into the image's own bytes; the vector is
    // built before setjmp.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
      // libpng only reads the rows; its interface is not const-correct.
      rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(
          image.bytes().data() + static_cast<std::size_t>(y) * image.width() * 3);
    }
    // Nothing with a destructor may be created between setjmp and the last libpng call.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
      // Reached directly when no info struct could be made, or again after on_png_error jumps back
      // with `error` filled in.
      png_destroy_write_struct(&png, &info);
      throw std::runtime_error("Failed writing '" + path + "': " + error);
    }
    // Output goes to the stream through these callbacks instead of through a FILE*.
    png_set_write_fn(png, &stream, write_to_stream, flush_stream);
    // 8 bits per channel, RGB and no interlacing match the packed 3-byte layout the row pointers
    // expose.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    // The success path frees the writer too, since no exception or jump reaches the cleanup above.
    png_destroy_write_struct(&png, &info);
  });
}

} // namespace velta::examples
