/*
 * Turns the multigrid refinement limit into a "key=value" text and parses it back as a count from
 * 0 to 255.
 */
#include <velta/implicit/scalar_function/implicitation_parameters.h>

#include <velta/basic/brevan_exception.h>

#include "io/text_reading.h"

namespace velta {

std::string to_string(const ImplicitationParameters& parameters) {
  // The cast prints the count as a number rather than as a character.
  return "max_nb_multi_grid_steps=" +
         std::to_string(static_cast<unsigned int>(parameters.max_nb_multi_grid_steps));
}

// Spaces and tabs are trimmed first, so " 3 " reads as 3; a parse problem or a value outside
// 0..255, such as 256 or -1, throws with the text shown.
unsigned char parse_max_nb_multi_grid_steps(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  long long value = 0;
  const auto problem = internal::parse_integer(text, value);
  if (!problem.empty()) {
    throw BrevanDataException("[parse_max_nb_multi_grid_steps] ", problem);
  }
  if (value < 0 || value > 255) {
    throw BrevanDataException("[parse_max_nb_multi_grid_steps] ", internal::shown_token(text),
                              " is not a number of refinements from 0 to 255.");
  }
  return static_cast<unsigned char>(value);
}

} // namespace velta
