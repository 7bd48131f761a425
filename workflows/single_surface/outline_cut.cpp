#include "single_surface/outline_cut.h"

#include <cmath>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include <velta/background_surface/background_surface.h>
#include <velta/basic/attribute.h>
#include <velta/mesh/polygon_orientation.h>

namespace velta::internal {
namespace {

constexpr std::string_view POSITION_ATTRIBUTE_NAME = "velta_3d_position";

// Axis along which the surface faces most: the largest component of the sum of its triangle
// normals, the lower axis on ties, axis 0 for a zero sum.
index_t projection_axis(const TriangulatedSurface<3>& surface) {
  Vector<3> sum;
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    // A flat sliver has no normal and adds nothing to the sum.
    if (const auto normal = surface.triangle(triangle).normal()) sum = sum + *normal;
  }
  index_t axis = 0;
  for (index_t other = 1; other < 3; ++other) {
    if (std::abs(sum.value(other)) > std::abs(sum.value(axis))) axis = other;
  }
  return axis;
}

} // namespace

std::unique_ptr<TriangulatedSurface<3>> outline_cut(const TriangulatedSurface<3>& surface,
                                                    const EdgedCurve<3>& outline) {
  const auto axis = projection_axis(surface);
  auto flat = TriangulatedSurface<2>::create();
  auto flat_builder = TriangulatedSurfaceBuilder<2>::create(*flat);
  auto position = flat->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
      POSITION_ATTRIBUTE_NAME, Point<3>{}, AttributeProperties{false, true, true});
  for (index_t vertex = 0; vertex < surface.nb_vertices(); ++vertex) {
    const auto created = flat_builder->create_point(surface.point(vertex).project_point(axis));
    position->set_value(created, surface.point(vertex));
  }
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    flat_builder->create_triangle({surface.polygon_vertex(triangle, 0),
                                   surface.polygon_vertex(triangle, 1),
                                   surface.polygon_vertex(triangle, 2)});
  }
  flat_builder->compute_polygon_adjacencies();
  repair_polygon_orientations(*flat);

  auto flat_outline = EdgedCurve<2>::create();
  auto outline_builder = EdgedCurveBuilder<2>::create(*flat_outline);
  for (index_t vertex = 0; vertex < outline.nb_vertices(); ++vertex) {
    outline_builder->create_point(outline.point(vertex).project_point(axis));
  }
  for (index_t edge = 0; edge < outline.nb_edges(); ++edge) {
    outline_builder->create_edge(outline.edge_vertex(edge, 0), outline.edge_vertex(edge, 1));
  }

  BackgroundSurface background{*flat};
  BackgroundSurfaceBuilder background_builder{background};
  BackgroundSurfaceModifier modifier{background, background_builder, *flat_builder};
  BackgroundSurfaceInserter{modifier}.insert_curve(*flat_outline);
  modifier.clean();

  // Flood from the border without crossing the outline: what it reaches is outside. The
  // flood starts at a border edge the outline does not run along: where the outline follows
  // the surface's border (the explicitation box starts at the outline's minimum), the first
  // border edge may be an outline edge with the inside behind it.
  std::optional<PolygonEdge> start;
  for (index_t polygon = 0; polygon < flat->nb_polygons() && !start; ++polygon) {
    for (local_index_t edge = 0; edge < 3; ++edge) {
      if (!flat->polygon_adjacent(polygon, edge) &&
          background.macro_edges(PolygonEdge{polygon, edge}).empty()) {
        start = PolygonEdge{polygon, edge};
        break;
      }
    }
  }
  if (!start) {
    start = background.one_border_polygon_edge();
  }
  std::vector<bool> outside(flat->nb_polygons(), false);
  if (start) {
    std::deque<index_t> queue{start->polygon_id};
    outside[start->polygon_id] = true;
    while (!queue.empty()) {
      const auto polygon = queue.front();
      queue.pop_front();
      for (local_index_t edge = 0; edge < 3; ++edge) {
        const auto adjacent = flat->polygon_adjacent(polygon, edge);
        if (!adjacent || outside[*adjacent]) continue;
        if (!background.macro_edges(PolygonEdge{polygon, edge}).empty()) continue;
        outside[*adjacent] = true;
        queue.push_back(*adjacent);
      }
    }
  }

  auto result = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*result);
  std::vector<index_t> new_vertex(flat->nb_vertices(), NO_ID);
  for (index_t vertex = 0; vertex < flat->nb_vertices(); ++vertex) {
    for (const auto polygon : flat->polygons_around_vertex(vertex)) {
      if (outside[polygon]) continue;
      new_vertex[vertex] = builder->create_point(position->value(vertex));
      break;
    }
  }
  for (index_t polygon = 0; polygon < flat->nb_polygons(); ++polygon) {
    if (outside[polygon]) continue;
    builder->create_triangle({new_vertex[flat->polygon_vertex(polygon, 0)],
                              new_vertex[flat->polygon_vertex(polygon, 1)],
                              new_vertex[flat->polygon_vertex(polygon, 2)]});
  }
  builder->compute_polygon_adjacencies();
  return result;
}

} // namespace velta::internal
