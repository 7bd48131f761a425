#pragma once

#include <string_view>

#include "common/png_writer.h"

namespace velta::examples {

/// Text in pictures without a font library: a 5 x 7 pixel capital font (lower-case letters
/// are drawn as capitals; characters it lacks as '?'), each pixel drawn as a `scale` x
/// `scale` square, one blank column between characters.
inline constexpr int GLYPH_WIDTH = 5;
inline constexpr int GLYPH_HEIGHT = 7;

/// Width in pixels of the text at that scale.
int text_width(std::string_view text, int scale);

/// Draws the text with its top-left corner at (x, y); pixels outside the picture are skipped.
void draw_text(RgbImage& image, int x, int y, std::string_view text, Rgb colour, int scale);

} // namespace velta::examples
