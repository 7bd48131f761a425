/*
 * Makes deep copies of point sets, edged curves, triangulated surfaces and tetrahedral solids by
 * rebuilding each one through its builder. The steps run in a fixed order: vertices in index
 * order, then elements in index order with the same vertex indices, then the attribute managers.
 * Keeping the source order puts each vertex and element at its source index in the new mesh, so
 * the copied per-index attribute values line up with them.
 */
#include <velta/mesh/mesh_copy.h>

namespace velta {

template <index_t dimension>
std::unique_ptr<PointSet<dimension>> clone_mesh(const PointSet<dimension>& mesh) {
  auto copy = PointSet<dimension>::create();
  auto builder = PointSetBuilder<dimension>::create(*copy);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    builder->create_point(mesh.point(v));
  }
  copy->vertex_attribute_manager().copy(mesh.vertex_attribute_manager());
  return copy;
}

// Each edge is recreated from its two vertex indices, and the edge attribute manager is copied
// after all edges exist.
template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> clone_mesh(const EdgedCurve<dimension>& mesh) {
  auto copy = EdgedCurve<dimension>::create();
  auto builder = EdgedCurveBuilder<dimension>::create(*copy);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    builder->create_point(mesh.point(v));
  }
  for (index_t e = 0; e < mesh.nb_edges(); ++e) {
    builder->create_edge(mesh.edge_vertex(e, 0), mesh.edge_vertex(e, 1));
  }
  copy->vertex_attribute_manager().copy(mesh.vertex_attribute_manager());
  copy->edge_attribute_manager().copy(mesh.edge_attribute_manager());
  return copy;
}

// Triangle adjacencies are recomputed from the new triangles, before the attribute copies.
template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>>
clone_mesh(const TriangulatedSurface<dimension>& mesh) {
  auto copy = TriangulatedSurface<dimension>::create();
  auto builder = TriangulatedSurfaceBuilder<dimension>::create(*copy);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    builder->create_point(mesh.point(v));
  }
  for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
    builder->create_triangle(
        {mesh.polygon_vertex(p, 0), mesh.polygon_vertex(p, 1), mesh.polygon_vertex(p, 2)});
  }
  builder->compute_polygon_adjacencies();
  copy->vertex_attribute_manager().copy(mesh.vertex_attribute_manager());
  copy->polygon_attribute_manager().copy(mesh.polygon_attribute_manager());
  return copy;
}

// The solid overload is a plain function, so it needs no instantiation below. Its tetrahedron
// adjacencies are copied from the source mesh instead of being recomputed.
std::unique_ptr<TetrahedralSolid<3>> clone_mesh(const TetrahedralSolid<3>& mesh) {
  auto copy = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*copy);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    builder->create_point(mesh.point(v));
  }
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    builder->create_tetrahedron({mesh.polyhedron_vertex(t, 0), mesh.polyhedron_vertex(t, 1),
                                 mesh.polyhedron_vertex(t, 2), mesh.polyhedron_vertex(t, 3)});
  }
  builder->copy_polyhedron_adjacencies(mesh);
  copy->vertex_attribute_manager().copy(mesh.vertex_attribute_manager());
  copy->polyhedron_attribute_manager().copy(mesh.polyhedron_attribute_manager());
  return copy;
}

// Instantiates the templates for 2D and 3D point sets, curves and surfaces.
template BREVAN_MESH_EXPORT std::unique_ptr<PointSet<2>> clone_mesh(const PointSet<2>&);
template BREVAN_MESH_EXPORT std::unique_ptr<PointSet<3>> clone_mesh(const PointSet<3>&);
template BREVAN_MESH_EXPORT std::unique_ptr<EdgedCurve<2>> clone_mesh(const EdgedCurve<2>&);
template BREVAN_MESH_EXPORT std::unique_ptr<EdgedCurve<3>> clone_mesh(const EdgedCurve<3>&);
template BREVAN_MESH_EXPORT std::unique_ptr<TriangulatedSurface<2>>
clone_mesh(const TriangulatedSurface<2>&);
template BREVAN_MESH_EXPORT std::unique_ptr<TriangulatedSurface<3>>
clone_mesh(const TriangulatedSurface<3>&);

} // namespace velta
