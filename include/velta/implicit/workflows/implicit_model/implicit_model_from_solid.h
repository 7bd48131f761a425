#pragma once

#include <memory>
#include <string_view>

#include <velta/geosciences_implicit/horizons_stack.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// Builds an implicit structural model from a tetrahedral solid whose vertices carry scalar
/// functions (double vertex attributes), a horizons stack, and triangulated surfaces cutting
/// the solid: model boundaries and faults. The solid is cut along the surfaces
/// (BRepSolidModeler), every fault surface becomes a fault of its own, the functions are
/// recomputed on the block vertices lying on faults by extrapolation from each side (values
/// interpolated across a fault mix both sides), and ImplicitModelFromStructuralModel inserts
/// the horizons and distributes the blocks into units. The model boundary surfaces become the
/// result's model boundaries, one per added surface ("boundary 1", "boundary 2"... in call
/// order), and the fault surfaces the faults "fault 1", "fault 2"...
///
/// The setters refuse (BrevanDataException) a horizon or unit not in the stack and a
/// non-finite isovalue. `build()` makes the checks of ImplicitModelFromStructuralModel on the
/// solid's values before it cuts anything, refusing with "[ImplicitModelFromSolid::build] ...";
/// a refused build leaves the workflow unbuilt.
///
/// Built once: `build()` consumes the solid and the stack.
class VELTA_IMPLICIT_WORKFLOWS_EXPORT ImplicitModelFromSolid {
public:
  ImplicitModelFromSolid(std::unique_ptr<TetrahedralSolid<3>>&& solid, HorizonsStack<3>&& stack);
  ~ImplicitModelFromSolid();
  ImplicitModelFromSolid(ImplicitModelFromSolid&&) noexcept;
  ImplicitModelFromSolid& operator=(ImplicitModelFromSolid&&) noexcept;

  void add_model_boundary_surface(const TriangulatedSurface<3>& surface);
  void add_fault_surface(const TriangulatedSurface<3>& surface);

  /// The first setting of a horizon (a unit) is kept. The horizon (unit) is identified by its
  /// uuid, which must be that of an item of the stack.
  void set_horizon_scalar_function_and_isovalue(const Horizon<3>& horizon,
                                                std::string_view function_name, double isovalue);
  void set_stratigraphic_unit_scalar_function(const StratigraphicUnit<3>& unit,
                                              std::string_view function_name);

  const HorizonsStack<3>& horizons_stack() const;

  ImplicitStructuralModel build();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
