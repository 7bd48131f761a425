/*
 * Progress sends the library logger's lines to standard error for as long as it lives, each
 * stamped with the seconds since its construction. Its destructor puts back the sink and level it
 * replaced, so it must not outlive the run that owns it. say sends the program's own lines through
 * the same logger. The other functions write results to standard output.
 */
#include "velta_surfaces/outputs.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/vtk_export.h>

namespace velta::surfaces_cli {
namespace {

void print_line(double seconds, std::string_view message) {
  char stamp[32];
  // The width keeps the stamps aligned, e.g. 12.34 s gives "[    12.3 s] ", and snprintf cuts the
  // text off at the buffer size.
  std::snprintf(stamp, sizeof(stamp), "[%8.1f s] ", seconds);
  std::cerr << stamp << message << std::endl;
}

} // namespace

Progress::Progress(bool quiet)
    : start_(std::chrono::steady_clock::now()), previous_level_(Logger::level()) {
  Logger::set_level(quiet ? Logger::Level::warn : Logger::Level::info);
  // The sink captures `this`, which is why copying is deleted and why the destructor must restore
  // the old sink.
  previous_sink_ = Logger::set_sink([this](Logger::Level level, std::string_view message) {
    if (level >= Logger::Level::warn) {
      // Any level above warn is prefixed "error: ".
      print_line(seconds(), std::string(level == Logger::Level::warn ? "warning: " : "error: ") +
                                std::string(message));
    } else {
      print_line(seconds(), message);
    }
  });
}

Progress::~Progress() {
  Logger::set_sink(previous_sink_);
  Logger::set_level(previous_level_);
}

// Going through Logger::info gives the program's lines the same stamp and level handling as the
// library's.
void Progress::say(const std::string& message) const { Logger::info(message); }

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

void print_done(const Progress& progress) {
  std::cout << "done in " << number(progress.seconds()) << " s\n";
}

void write_surface(const TriangulatedSurface<3>& surface, const std::filesystem::path& dir,
                   const std::string& name) {
  // The base path has no extension; each writer below appends its own.
  const auto base = (dir / name).string();
  save_tsurf(surface, base + ".ts", name);
  save_obj(surface, base + ".obj");
  save_vtp(surface, base + ".vtp");
  std::cout << "wrote " << base << ".ts, .obj and .vtp (" << surface.nb_vertices() << " vertices, "
            << surface.nb_polygons() << " triangles)\n";
}

} // namespace velta::surfaces_cli
