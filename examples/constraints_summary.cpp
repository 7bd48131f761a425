// Loads value points and orientation data from CSV files into the library's data
// managers and prints what the managers make of them; writes the value points as a
// VTK file to look at in ParaView.
//
// Usage: velta-constraints-summary [data directory] [output directory]
// The data directory holds [ABCD]Points.csv (X;Y;Z;Strati;...) and Dips.csv
// (X;Y;Z;OrientX;OrientY;OrientZ;...); it defaults to the Claudius data set shipped
// with the examples.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/csv_table.h>

#include "common/command_line.h"
#include "common/dip_tangents.h"
#include "common/vtk_writer.h"

namespace {

using velta::Point3D;
using velta::Vector3D;
namespace ex = velta::examples;

// The program name that exit_bad_argument, require_folder and run_reporting_failures put before
// their messages.
constexpr std::string_view PROGRAM = "velta-constraints-summary";
constexpr std::string_view USAGE =
    "usage: velta-constraints-summary [DATA_FOLDER [OUTPUT_FOLDER]]\n"
    "Prints what the data managers make of [ABCD]Points.csv and Dips.csv in DATA_FOLDER (the\n"
    "Claudius data by default) and writes the value points to OUTPUT_FOLDER/value_points.vtp\n"
    "(velta-output by default).\n";

// Reads the four horizon files and the dips into one constraints manager, prints the manager's
// counts, and writes the value points. It returns 0 and has no try block, so any failure leaves as
// an exception to the caller in main.
int run(const std::filesystem::path& data_dir, const std::filesystem::path& output_dir) {
  // The output folder is made before any file is read; create_directories leaves an existing
  // folder as it is.
  std::filesystem::create_directories(output_dir);

  // The library is initialized before the constraints manager is built.
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;

  // These grow in step with the manager's value points, one entry per row, so save_vtp_points
  // later gets two vectors of equal length, which it requires.
  std::vector<Point3D> positions;
  std::vector<double> values;
  // Horizons are read in the order A, B, C, D, and each row adds one value point with its Strati
  // value and weight 1.
  for (const char* horizon : {"A", "B", "C", "D"}) {
    const auto path = data_dir / (std::string(horizon) + "Points.csv");
    const auto table = velta::CsvTable::read(path.string());
    // The column indices are looked up once per file and then used for every row.
    const auto x = table.column("X"), y = table.column("Y"), z = table.column("Z");
    const auto strati = table.column("Strati");
    for (std::size_t row = 0; row < table.nb_rows(); ++row) {
      const Point3D position{{table.value(row, x), table.value(row, y), table.value(row, z)}};
      constraints.add_data_point(position, table.value(row, strati), 1.);
      positions.push_back(position);
      values.push_back(table.value(row, strati));
    }
    velta::Logger::info("Read ", table.nb_rows(), " value points of horizon ", horizon);
  }

  const auto dips = velta::CsvTable::read((data_dir / "Dips.csv").string());
  // Each dip row gives three constraints at one position, all with weight 1: a gradient from its
  // orientation, and two tangential constraints from the pair that tangents_of_normal derives from
  // it.
  for (std::size_t row = 0; row < dips.nb_rows(); ++row) {
    const Point3D position{{dips.value(row, dips.column("X")), dips.value(row, dips.column("Y")),
                            dips.value(row, dips.column("Z"))}};
    const Vector3D normal{{dips.value(row, dips.column("OrientX")),
                           dips.value(row, dips.column("OrientY")),
                           dips.value(row, dips.column("OrientZ"))}};
    constraints.add_gradient_data(position, normal, 1.);
    const auto [first, second] = ex::tangents_of_normal(normal);
    constraints.add_tangential_data(position, first, 1.);
    constraints.add_tangential_data(position, second, 1.);
  }

  std::cout << "Value points:     " << constraints.nb_data_points() << "\n"
            << "  mean value:     " << constraints.data_points_mean_value() << "\n"
            << "  largest weight: " << constraints.data_points_max_weight() << "\n"
            << "Gradient data:    " << constraints.nb_gradient_data() << "\n"
            << "Tangential data:  " << constraints.nb_tangential_data() << "\n"
            << "Bounding box:     " << constraints.data_bounding_box().string() << "\n";

  // The VTP file is written last, after the summary has been printed.
  const auto vtp = output_dir / "value_points.vtp";
  velta::examples::save_vtp_points(vtp.string(), positions, "value", values);
  std::cout << "Wrote " << vtp.string() << "\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  // Each argument first goes to answer_help. The dash test then rejects any other argument that
  // starts with '-', a lone '-' included, and everything left counts as a folder.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    ex::answer_help(argument, USAGE);
    if (argument.rfind('-', 0) == 0)
      ex::exit_bad_argument(PROGRAM, "unknown option '" + argument + "'");
    folders.push_back(argument);
  }
  // No folder uses both defaults, one sets the data folder, and two also set the output folder.
  if (folders.size() > 2) {
    ex::exit_bad_argument(PROGRAM,
                          "takes at most two folders, not " + std::to_string(folders.size()));
  }
  const std::filesystem::path data_dir =
      folders.size() > 0 ? std::filesystem::path(folders[0]) : ex::claudius_data_folder();
  const std::filesystem::path output_dir = folders.size() > 1 ? folders[1] : "velta-output";
  // Only the data folder must exist beforehand, because run creates the output folder itself.
  ex::require_folder(PROGRAM, "data folder", data_dir);
  // The lambda lets run_reporting_failures call run and report its exceptions under the program
  // name.
  return ex::run_reporting_failures(PROGRAM, [&] { return run(data_dir, output_dir); });
}
