#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/field/scalar_field_options.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

template <index_t dimension>
class CutGrid;
template <index_t dimension>
class DataConstraintsManager;
namespace internal {
template <index_t dimension>
struct ScalarFieldAccess;
} // namespace internal

/// A computed scalar field: evaluation anywhere in its grid, isovalue extraction and files.
///
/// The field is the multilinear interpolation of the node values inside every active cell;
/// in a cell cut by a fault or a boundary, inside the piece (cell duplicate) that holds the
/// point, so that values and gradients jump across faults. It owns its grid and keeps no
/// reference to the constraints, faults or boundaries it was computed from. Movable, not
/// copyable; const operations may run concurrently.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarField {
public:
  /// Wraps a grid whose value nodes already hold a field (a grid computed by hand, or cut
  /// and filled by a caller), to evaluate, contour and write it like a computed one; the
  /// options name its vertex attribute and, in 2D, its placement. BrevanDataException for a
  /// null grid or an empty attribute name.
  static ScalarField from_grid(std::unique_ptr<CutGrid<dimension>> grid,
                               const ScalarFieldOptions& options = {});

  ScalarField(ScalarField&& other) noexcept;
  ScalarField& operator=(ScalarField&& other) noexcept;
  ScalarField(const ScalarField&) = delete;
  ScalarField& operator=(const ScalarField&) = delete;
  ~ScalarField();

  /// The field at the point: in the first active cell holding it (lowest flat index) and
  /// the first piece of that cell holding it. Empty outside the grid, in inactive cells,
  /// outside the domain and for a point with a non-finite coordinate.
  std::optional<double> value(const Point<dimension>& point) const;
  /// The gradient of the same interpolation at the point (world units); empty where
  /// value() is.
  std::optional<Vector<dimension>> gradient(const Point<dimension>& point) const;
  /// value() at every point, NaN where it is empty.
  std::vector<double> values(const std::vector<Point<dimension>>& points) const;
  /// gradient() at every point, all components NaN where it is empty.
  std::vector<Vector<dimension>> gradients(const std::vector<Point<dimension>>& points) const;

  /// Where the field crosses `isovalue`: a triangulated surface in 3D, a curve in 2D, by
  /// marching tetrahedra (triangles in 2D) over the active cells, each cell split the same
  /// way so that neighbouring pieces share their vertices. A cell cut by a fault or a
  /// boundary is split finer and each of its pieces contributes only inside itself, so the
  /// surface stops at the cut and the two sides stay apart. Triangles are oriented with
  /// their normal towards increasing values. Empty mesh when the field does not cross the
  /// value; BrevanDataException for a non-finite isovalue.
  std::unique_ptr<HypersurfaceMesh<dimension>> isosurface(double isovalue) const;

  /// Writes the active cells (hexahedra in 3D, quadrangles in 2D, placed in 3D by the
  /// options' placement) with the field at their corners as a VTK unstructured grid
  /// (.vtu). Only computed values are written: a contour filter meets no NaN. Cut cells
  /// are written whole with the values of their grid vertices.
  void save_active_cells_vtu(const std::string& path) const;
  /// Writes the whole grid as VTK image data (.vti; 2D grids as one layer at z = 0). Grid
  /// vertices without a computed value take the value of a computed neighbour (nearest in
  /// grid steps) so that filters meet no NaN; the point array "valid" is 1 where the value
  /// was computed and 0 where it was filled, and the "vtkGhostType" arrays hide the filled
  /// points and the inactive cells in VTK-based viewers.
  void save_grid_vti(const std::string& path) const;
  /// Writes isosurface(isovalue) in the format of the path's extension: ".ts" (GOCAD TSurf,
  /// 3D) or ".pl" (GOCAD PLine, 2D), ".obj", or ".vtp" (VTK poly data). 2D curves are placed
  /// in 3D by the options' placement. BrevanDataException for another extension.
  void save_isosurface(double isovalue, const std::string& path,
                       std::string_view name = "isosurface") const;

  /// The last grid of the computation, with the field in its vertex attribute. It covers
  /// box() with whole cells, so that it may reach beyond it: grid().grid_bounding_box() is
  /// that enlarged box.
  const CutGrid<dimension>& grid() const;
  /// The box the field was computed over, as the caller gave it; for a wrapped grid, the
  /// grid's box.
  const BoundingBox<dimension>& box() const;
  /// The options the field was computed with, the value scale it took, and no progress
  /// callback (those served the computation only and may refer to the caller's objects).
  const ScalarFieldOptions& options() const;
  /// Figures of every grid the computation solved (none for a wrapped grid).
  const std::vector<MultiGridStepStatistics>& step_statistics() const;

private:
  struct Impl;
  explicit ScalarField(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

  friend struct internal::ScalarFieldAccess<dimension>;
};

/// Computes the field over `box` from the constraints: value points, gradient and
/// tangential data; `faults` are curves (2D) or surfaces (3D) across which the field may
/// jump, `boundaries` closed curves or surfaces that enclose the domain. The inputs are read
/// during the call only.
///
/// Throws BrevanDataException and computes nothing when there is no value point, a mesh
/// pointer is null, the value scale is negative or not finite or the attribute name is empty
/// ("[compute_scalar_field] ..."), and when the box is not a positive finite box, a mesh has a
/// non-finite vertex or the boundary value is not finite (then the message names the driver
/// operation that refused it). Failures of the computation itself pass through as
/// BrevanException.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarField<dimension>
compute_scalar_field(const BoundingBox<dimension>& box,
                     const DataConstraintsManager<dimension>& constraints,
                     const std::vector<const HypersurfaceMesh<dimension>*>& faults = {},
                     const std::vector<const HypersurfaceMesh<dimension>*>& boundaries = {},
                     const ScalarFieldOptions& options = {});

} // namespace velta
