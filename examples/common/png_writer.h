#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velta::examples {

using Rgb = std::array<std::uint8_t, 3>;

/// An 8-bit RGB picture; pixel (0, 0) is the top-left corner.
class RgbImage {
public:
  RgbImage(int width, int height, Rgb background = {255, 255, 255});

  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  /// Pixels outside the picture are ignored.
  void set(int x, int y, Rgb colour);
  Rgb get(int x, int y) const;
  /// Rows from the top, 3 bytes per pixel.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
  int width_;
  int height_;
  std::vector<std::uint8_t> bytes_;
};

/// Writes the picture as an 8-bit RGB PNG file; throws std::runtime_error on failure.
void save_png(const std::string& path, const RgbImage& image);

} // namespace velta::examples
