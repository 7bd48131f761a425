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
  /// Rounds of the surface remeshing. The model's lines are the only feature lines: sharp
  /// folds of a surface between its lines are not kept as lines, so that surfaces sharing a
  /// line always resample it the same way.
  index_t nb_surface_iterations{10};
};

/// Which component meshes `detail::simplex_remesh` remeshes.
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
/// - every line is resampled once, from corner to corner, into equal arc lengths, as many as
///   the metric asks (counted from its lexicographically smaller end), its vertex attributes
///   are dropped;
/// - every surface is remeshed with `remesh_triangulated_surface`, the model lines on it locked
///   as feature lines and the model corners on it as corners, so that it holds exactly the
///   resampled vertices of its lines;
/// - unique vertices are rebuilt: the vertices of two components at the same place share one.
/// Block meshes no longer fit the new boundaries: they are emptied (with their unique-vertex
/// entries) for the caller to fill again, with `constrained_mesh_block` for example.
/// A line not remeshed (flag off) keeps its mesh, and surfaces then keep its vertices as they
/// are. BrevanDataException when a line mesh is not one chain of edges.
VELTA_SIMPLEX_BREP_EXPORT void simplex_remesh(BRep& model, const SimplexRemeshOptions& options,
                                              const SimplexRemeshInternalOptions& internal = {});

} // namespace detail

/// Remeshes the whole model in place: `detail::simplex_remesh`, then every block that had a
/// mesh is filled again from its remeshed boundary surfaces with `constrained_mesh_block`.
/// The block's double vertex attributes are carried over by linear interpolation in the old
/// tetrahedron holding each new vertex (the nearest old tetrahedron for a vertex pushed just
/// outside by rounding); its other vertex attributes are created with their default values.
/// Every component keeps its uuid, so no mapping is returned. BrevanException naming the block
/// when a block cannot be meshed.
VELTA_SIMPLEX_BREP_EXPORT void brep_simplex_remesh(BRep& model,
                                                   const SimplexRemeshOptions& options);

} // namespace velta
