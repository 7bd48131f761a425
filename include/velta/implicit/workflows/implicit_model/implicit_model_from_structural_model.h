#pragma once

#include <memory>
#include <string_view>
#include <tuple>

#include <velta/geosciences_implicit/horizons_stack.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>
#include <velta/model/model_mappings.h>

namespace velta {

/// Turns a structural model whose block meshes carry scalar functions (double vertex
/// attributes) and a horizons stack into an implicit structural model: every horizon is
/// inserted as the isosurface of its function at its isovalue, the resulting blocks go to the
/// stratigraphic unit their values place them in and take the implicit values of that unit's
/// function, faults and fault blocks are carried over and the inserted surfaces join their
/// horizons.
///
/// Several functions describing different parts of the stack are first shifted so that their
/// value ranges follow one another from bottom to top, in the direction the stack's isovalues
/// run (increasing or decreasing upwards). The shift is applied to the input model's block
/// attributes in place (and undone when `build()` fails).
///
/// A unit without a function of its own takes the function of the horizon under it, the
/// bottom unit that of the bottom horizon. Built once: `build()` hands the stack over to the
/// result, after which only destruction is allowed.
///
/// Before any work, `build()` refuses with BrevanDataException, beginning with
/// "[ImplicitModelFromStructuralModel::build]" and naming the horizons and their isovalues:
/// a stack without horizons, not forming one chain or without a unit on each side of a
/// horizon; a horizon without function; a function no block carries; horizons of one function
/// whose isovalues are equal or do not run one way along the stack; a stack whose isovalues
/// run against the elevation where a function clearly follows it (a correlation of 0.5 or
/// more: a stack given upside down); and horizons that cross (a block vertex under a horizon
/// and above a higher one, beyond a tolerance of 1e-9 times the function's range). Units are
/// placed by isovalue alone, whatever the horizons' contact types, so that crossing horizons
/// are refused even where one erodes the other. A horizon whose isovalue lies outside its
/// function's range over the blocks inserts nothing: the model is built with every block on
/// one side of it, and a warning is logged.
///
/// Blocks go to units by their vertex farthest from each isovalue, so that the rounding noise
/// on the vertices of the inserted surfaces does not decide. The inserted model is tidied
/// (with a warning when anything is done): regions that hold no tetrahedron are left out,
/// blocks smaller than a millionth of the model's volume are merged into their neighbour, the
/// horizon pieces left bounding a single block are removed and the pieces of a surface or line
/// they parted are joined again. Components without a name take that of their horizon, fault,
/// model boundary or unit (followed by their rank when the item has several).
class VELTA_IMPLICIT_WORKFLOWS_EXPORT ImplicitModelFromStructuralModel {
public:
  /// `model` is held by reference and must outlive `build()`.
  ImplicitModelFromStructuralModel(const StructuralModel& model, HorizonsStack<3>&& stack);
  ~ImplicitModelFromStructuralModel();
  ImplicitModelFromStructuralModel(ImplicitModelFromStructuralModel&&) noexcept;
  ImplicitModelFromStructuralModel& operator=(ImplicitModelFromStructuralModel&&) noexcept;

  /// The first setting of a horizon is kept. BrevanDataException for a horizon that is not
  /// in the stack or a non-finite isovalue.
  void set_horizon_scalar_function_and_isovalue(const Horizon<3>& horizon,
                                                std::string_view function_name, double isovalue);
  /// The first setting of a unit is kept. BrevanDataException for a unit not in the stack.
  void set_stratigraphic_unit_scalar_function(const StratigraphicUnit<3>& unit,
                                              std::string_view function_name);

  const HorizonsStack<3>& horizons_stack() const;

  /// The implicit model and the mappings of the horizon insertion (input model components to
  /// result components).
  std::tuple<ImplicitStructuralModel, BRepMappings> build();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
