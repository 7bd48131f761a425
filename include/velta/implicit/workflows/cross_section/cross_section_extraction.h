#pragma once

#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/uuid.h>
#include <velta/geometry/basic_objects.h>
#include <velta/geosciences_implicit/implicit_cross_section.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/geosciences_implicit/stratigraphic_model.h>
#include <velta/geosciences_implicit/stratigraphic_section.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>

namespace velta {

/// One correspondence between 3D uuids (components or geological items of the model) and
/// the 2D ones made from them, looked up both ways. Each pair is recorded once.
struct VELTA_IMPLICIT_WORKFLOWS_EXPORT UuidCorrespondence {
  absl::flat_hash_map<uuid, std::vector<uuid>> in2out;
  absl::flat_hash_map<uuid, std::vector<uuid>> out2in;

  void map(const uuid& in, const uuid& out);
};

/// What every 3D component and geological item of a model gave in a cross-section of it.
struct VELTA_IMPLICIT_WORKFLOWS_EXPORT StructuralModelToCrossSectionMapping {
  UuidCorrespondence corner_to_corners;
  /// A 2D corner where the plane crosses a 3D line.
  UuidCorrespondence line_to_corners;
  UuidCorrespondence line_to_lines;
  /// A 2D line where the plane crosses a 3D surface.
  UuidCorrespondence surface_to_lines;
  /// The plane runs along a 3D surface.
  UuidCorrespondence surface_to_surfaces;
  /// The plane's pieces inside a block.
  UuidCorrespondence block_to_surfaces;
  UuidCorrespondence faults;
  UuidCorrespondence horizons;
  UuidCorrespondence fault_blocks;
  UuidCorrespondence stratigraphic_units;
};

/// The 2D model of the cut of `model` by `plane`, in the coordinates left once the axis of
/// the plane normal's largest component is dropped. Every piece of the plane inside a block
/// is a surface; lines and corners are where the plane meets the model's surfaces and lines;
/// faults, horizons, fault blocks and units the plane reaches are carried over with their
/// names, and so are the horizons stack and the horizons' isovalues. Section components
/// without a name take that of their horizon, fault or unit (followed by their rank when the
/// item has several), the other lines that of the model surface they come from. The section meshes
/// carry the block meshes' vertex attributes. The model is never changed. BrevanDataException
/// ("[extract_implicit_cross_section_from_plane] ...") for a model without block vertices, and
/// for a plane that does not cross the inside of the model: one beside it, or one that only
/// touches its border (a face, an edge, a corner), within 1e-9 times the model's diagonal. A
/// zero or non-finite normal is refused by Plane itself.
VELTA_IMPLICIT_WORKFLOWS_EXPORT
std::tuple<ImplicitCrossSection, StructuralModelToCrossSectionMapping>
extract_implicit_cross_section_from_plane(const ImplicitStructuralModel& model, const Plane& plane);

/// The same for the plane perpendicular to `axis` (0, 1 or 2; BrevanDataException otherwise)
/// at `coordinate` (BrevanDataException when not finite).
VELTA_IMPLICIT_WORKFLOWS_EXPORT
std::tuple<ImplicitCrossSection, StructuralModelToCrossSectionMapping>
extract_implicit_cross_section_from_axis(const ImplicitStructuralModel& model, unsigned char axis,
                                         double coordinate);

/// The same for a stratigraphic model; the section's stratigraphic location is component 1 of
/// the model's location for axis 0, component 0 otherwise (the model's full location stays in
/// "velta_3d_stratigraphic_location").
VELTA_IMPLICIT_WORKFLOWS_EXPORT
std::tuple<StratigraphicSection, StructuralModelToCrossSectionMapping>
extract_stratigraphic_section_from_axis(const StratigraphicModel& model, unsigned char axis,
                                        double coordinate);

} // namespace velta
