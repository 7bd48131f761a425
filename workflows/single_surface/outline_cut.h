#pragma once

#include <memory>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::internal {

/// The part of `surface` enclosed by `outline`, both seen along the axis the surface faces
/// most (the largest component of the sum of its triangle normals, the lower axis on ties):
/// the surface is flattened along that axis, the flattened outline inserted into it, and the
/// triangles reached from the border without crossing the outline are dropped. Vertices
/// created by the insertion take their 3D position by linear interpolation. Empty when the
/// outline closes nothing off from the border.
std::unique_ptr<TriangulatedSurface<3>> outline_cut(const TriangulatedSurface<3>& surface,
                                                    const EdgedCurve<3>& outline);

} // namespace velta::internal
