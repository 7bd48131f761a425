#pragma once

#include <memory>

#include <velta/model/brep.h>
#include <velta/simplex_brep/metric.h>
#include <velta/simplex_brep/surface_remesh.h>
#include <velta/simplex_brep/velta_simplex_brep_export.h>

namespace velta {

/// How a model is remeshed: the metric giving the target edge length everywhere, and the
/// surface remeshing rounds. The options own their metric (shared between copies).
struct VELTA_SIMPLEX_BREP_EXPORT SimplexRemeshOptions {
  /// BrevanDataException for a null metric.
  SimplexRemeshOptions(std::shared_ptr<const Metric<3>> metric);
  SimplexRemeshOptions(std::unique_ptr<Metric<3>> metric);
  /// A ConstantMetric<3> of that length (BrevanDataException unless positive and finite).
  explicit SimplexRemeshOptions(double constant_length);

  std::shared_ptr<const Metric<3>> metric;
  /// Rounds of the surface remeshing.
  index_t nb_surface_iterations{10};
  /// Besides the model's lines and corners, the surface edges folding by more than this angle
  /// are kept as feature lines, and the line vertices where a line turns by more than it, or
  /// where such a fold meets it, as corners (of every surface holding the line, so that they
  /// all resample it alike). Degrees; 180 or more keeps the model's lines and corners only.
  double feature_angle_degrees{45.};
};

/// Which component meshes `detail::simplex_remesh` remeshes (lines and surfaces go together).
struct VELTA_SIMPLEX_BREP_EXPORT SimplexRemeshInternalOptions {
  /// Corner points stay where they are either way; the flag is kept for callers that list
  /// every kind of component.
  bool remesh_corners{true};
  bool remesh_lines{true};
  bool remesh_surfaces{true};
};

namespace detail {

/// Remeshes the corners, lines and surfaces of the model to the metric's edge length, in place
/// (every component keeps its uuid, name and relationships):
/// - corners stay;
/// - every line is resampled once, from corner to corner (sharp turns and fold meetings,
///   see the options' feature angle, count as corners), into equal arc lengths, as many as
///   the metric asks (counted from its lexicographically smaller end);
/// - every surface is remeshed with `remesh_triangulated_surface`, the model lines on it locked
///   as feature lines (with its sharp folds) and the corners on it as corners, so that it holds
///   exactly the resampled vertices of its lines;
/// - unique vertices are rebuilt: the vertices of two components at the same place share one.
/// Line and surface meshes are new meshes, without the vertex attributes of the old ones.
/// Block meshes no longer fit the new boundaries: they are emptied (with their unique-vertex
/// entries) for the caller to fill again, with `constrained_mesh_block` for example.
/// Lines and surfaces are remeshed together or not at all (a surface remeshing always resamples
/// its lines): with both flags off nothing changes. BrevanDataException, the model left as it
/// was, when only one of the two flags is set, when the options hold no metric or when a line
/// mesh is not one chain of edges; BrevanException, the model left as it was, when a surface
/// remeshing cannot remove old line vertices (its lines would no longer match it).
VELTA_SIMPLEX_BREP_EXPORT void simplex_remesh(BRep& model, const SimplexRemeshOptions& options,
                                              const SimplexRemeshInternalOptions& internal = {});

} // namespace detail

/// Remeshes the whole model in place: `detail::simplex_remesh`, then every block that had a
/// mesh is filled again from its remeshed boundary surfaces with `constrained_mesh_block`.
/// The block's double vertex attributes are carried over by linear interpolation in the old
/// tetrahedron holding each new vertex (the nearest old tetrahedron for a vertex pushed just
/// outside by rounding); its other vertex attributes are created with their default values.
/// Every component keeps its uuid, so no mapping is returned. Errors as `detail::simplex_remesh`
/// (model unchanged), then BrevanException naming the block when a block cannot be meshed: the
/// boundaries are then remeshed and that block and the next ones left empty.
VELTA_SIMPLEX_BREP_EXPORT void brep_simplex_remesh(BRep& model,
                                                   const SimplexRemeshOptions& options);

} // namespace velta
