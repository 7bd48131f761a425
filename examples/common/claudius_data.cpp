/*
 * Helpers the Claudius examples share to turn the data set's CSV files into constraints. Picks are
 * read with the columns chosen by pick_columns, checked non-empty by read_picks, then added as
 * value points by add_value_points. Dips from Dips.csv are added either as orientation data or as
 * two tangents each. Every addition goes into the caller's DataConstraintsManager.
 */
#include "common/claudius_data.h"

#include <stdexcept>

#include "common/dip_tangents.h"

namespace velta::examples {

BoundingBox<3> claudius_box() {
  return {Point3D{{548800., 7816600., -11010.}}, Point3D{{552500., 7822000., -8400.}}};
}

CsvColumns pick_columns(double keep_fraction) {
  CsvColumns columns;
  columns.data = {"Strati"};
  // Only a fraction below 1 adds the keep filter: with 0.5, rows whose Cutoff is 0.5 or more are
  // skipped, and with 1 every row is read.
  if (keep_fraction < 1.) {
    columns.keep_column = "Cutoff";
    columns.keep_below = keep_fraction;
  }
  return columns;
}

std::vector<ValuePoint<3>> read_picks(const std::filesystem::path& path,
                                      const CsvColumns& columns) {
  auto picks = read_value_points<3>(path.string(), columns);
  if (picks.empty()) throw std::runtime_error("No point kept in '" + path.string() + "'.");
  return picks;
}

HorizonPoints<3> add_value_points(const std::string& name, const std::vector<ValuePoint<3>>& picks,
                                  DataConstraintsManager<3>& constraints) {
  // picks must not be empty, because front() supplies the horizon's value; read_picks throws
  // rather than return an empty list.
  HorizonPoints<3> horizon{name, picks.front().value, {}};
  for (const auto& pick : picks) {
    constraints.add_data_point(pick.position, pick.value, pick.weight);
    horizon.points.push_back(pick.position);
  }
  return horizon;
}

std::vector<VectorDatum<3>> read_dips(const std::filesystem::path& data_dir) {
  CsvColumns columns;
  columns.data = {"OrientX", "OrientY", "OrientZ"};
  return read_gradient_data<3>((data_dir / "Dips.csv").string(), columns);
}

OrientationSummary add_dips_as_orientation_data(DataConstraintsManager<3>& constraints,
                                                const std::vector<VectorDatum<3>>& dips) {
  std::vector<OrientationDatum<3>> orientations;
  for (const auto& dip : dips) orientations.push_back({dip.position, dip.vector, dip.weight});
  return add_orientation_data(constraints, orientations);
}

void add_dips_as_tangents(DataConstraintsManager<3>& constraints,
                          const std::vector<VectorDatum<3>>& dips) {
  for (const auto& dip : dips) {
    // Both tangents lie across the normal, so together they fix the plane the dip describes, and
    // each carries the dip's weight.
    const auto [first, second] = tangents_of_normal(dip.vector);
    constraints.add_tangential_data(dip.position, first, dip.weight);
    constraints.add_tangential_data(dip.position, second, dip.weight);
  }
}

} // namespace velta::examples
