#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>

// Readers of the Claudius data set: [ABCD]Points.csv and [ABCD]Section.csv (X;Y;Z;Strati;
// Cutoff;...), Dips.csv (X;Y;Z;OrientX;OrientY;OrientZ;...) and Fault.ts.

namespace velta::examples {

/// The horizons of the data set, from the top (A) down.
inline constexpr const char* HORIZON_NAMES[] = {"A", "B", "C", "D"};

/// The attribute the programs store the computed field under.
inline constexpr std::string_view FIELD_NAME = "claudius_strati";

/// The box the Claudius examples model: around the picks, from the deepest horizon to above
/// the shallowest.
BoundingBox<3> claudius_box();

/// The picks of one horizon, all at the horizon's value.
template <index_t dimension>
struct HorizonPoints {
  std::string name;
  double value{0.};
  std::vector<Point<dimension>> points;
};

/// The columns of the pick files: Strati is the value; with `keep_fraction` below 1, only the
/// rows whose Cutoff is below it are read.
CsvColumns pick_columns(double keep_fraction);

/// The picks of one file; std::runtime_error naming the file when none is kept.
std::vector<ValuePoint<3>> read_picks(const std::filesystem::path& path, const CsvColumns& columns);

/// Adds the picks to `constraints` as value points and returns them as horizon `name`, whose
/// value is that of the first pick.
HorizonPoints<3> add_value_points(const std::string& name, const std::vector<ValuePoint<3>>& picks,
                                  DataConstraintsManager<3>& constraints);

/// The dips of Dips.csv in `data_dir`: the normals of the layering.
std::vector<VectorDatum<3>> read_dips(const std::filesystem::path& data_dir);

/// Adds the dips as the library's orientation data: gradient data whose magnitude is the rate
/// of change between the horizons met along their normal line, tangential data where these
/// give none.
OrientationSummary add_dips_as_orientation_data(DataConstraintsManager<3>& constraints,
                                                const std::vector<VectorDatum<3>>& dips);

/// Adds each dip as two tangential data: the orientation only.
void add_dips_as_tangents(DataConstraintsManager<3>& constraints,
                          const std::vector<VectorDatum<3>>& dips);

} // namespace velta::examples
