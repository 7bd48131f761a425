#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <velta/basic/logger.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::surfaces_cli {

/// Prints the library's progress lines on standard error, each with the seconds since the
/// start ("[   12.3 s] Expliciting surface"), while it lives; warnings and errors only when
/// quiet.
class Progress {
public:
  explicit Progress(bool quiet);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Prints a line of the program's own, like the library's.
  void say(const std::string& message) const;
  double seconds() const;

private:
  std::chrono::steady_clock::time_point start_;
  Logger::Sink previous_sink_;
  Logger::Level previous_level_;
};

/// The number as a stream writes it by default (up to six significant digits).
std::string number(double value);

/// Prints how long the sub-command took, "done in S s", on standard output.
void print_done(const Progress& progress);

/// Writes the surface as `dir`/`name`.ts (GOCAD TSurf, object `name`), .obj and .vtp (VTK poly
/// data, with the surface's vertex attributes), and prints the paths.
void write_surface(const TriangulatedSurface<3>& surface, const std::filesystem::path& dir,
                   const std::string& name);

} // namespace velta::surfaces_cli
