#pragma once

#include <tuple>

#include <absl/types/span.h>

#include <velta/conversion/velta_conversion_model_export.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep.h>
#include <velta/model/model_mappings.h>
#include <velta/model/section.h>

namespace velta {

// Models from standalone meshes. The meshes are read, never changed; the input polygons
// may be wound either way. How the components are found is described with
// internal::ModelTopology (velta/conversion/model_topology.h): coincident vertices merge,
// surfaces split along non-manifold and border edges, along the curves and where two
// input surfaces meet; lines run from corner to corner (a closed line without meeting
// point has none); input points become corners.
//
// The model gets one unique vertex per merged position, tied to every component mesh
// vertex there. Every surface mesh carries the vertex attributes of the input surface it
// was cut from, and has its polygon adjacencies computed. Surfaces facing the unbounded
// outside (lines, in 2D) form one model boundary.
//
// The mappings relate the uuid of each input mesh to the components made from it:
// "Corner" for point sets, "Line" for curves, "Surface" for surfaces; an input that gave no
// component is known and maps to nothing.

/// A BRep made of the meshes: its blocks are the closed regions the surfaces bound, with
/// the surfaces on their border as boundaries and the surfaces, lines and corners lying
/// inside them (a fault ending inside a block) as internal components. Block meshes are
/// left empty: a tetrahedral mesher fills them. BrevanDataException for a null mesh or a
/// vertex that is not finite.
VELTA_CONVERSION_MODEL_EXPORT std::tuple<BRep, BRepMappings>
convert_meshes_into_brep(absl::Span<const PointSet<3>* const> point_sets,
                         absl::Span<const EdgedCurve<3>* const> curves,
                         absl::Span<const SurfaceMesh<3>* const> surfaces);

/// A Section made of the meshes: its surfaces are the regions of the plane the lines bound.
/// A region covered by input triangles keeps them; a region bounded by curves alone is
/// triangulated by ear clipping (its mesh stays empty, with a warning in the log, if that
/// fails). The mappings' mesh-vertex mapping takes each input mesh vertex to the section
/// surface mesh vertices made from it. BrevanDataException for a null mesh or a vertex that
/// is not finite.
VELTA_CONVERSION_MODEL_EXPORT std::tuple<Section, SectionMappings>
convert_meshes_into_section(absl::Span<const PointSet<2>* const> point_sets,
                            absl::Span<const EdgedCurve<2>* const> curves,
                            absl::Span<const SurfaceMesh<2>* const> surfaces);

} // namespace velta
