/*
 * Fills a closed triangulated boundary with tetrahedra through Netgen's C interface. A
 * function-static mutex serialises calls, and a session object pairs Netgen's initialisation and
 * exit and owns the one mesh handle, so the mesh is deleted and Netgen shut down on every exit
 * path, thrown ones included. Boundary points go in first, then interior points, each locked
 * through the internal Mesh type the handle is cast to; triangles follow with indices shifted to
 * Netgen's 1-based numbering. After volume meshing, points and tetrahedra are read back and
 * shifted to 0-based indices.
 */
#include "netgen_volume_mesher.h"

#include <mutex>

namespace nglib {
#include <nglib.h>
}
#undef DLL_HEADER
#include <meshing.hpp>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace internal {
namespace {

// Netgen keeps its state in globals: one meshing at a time.
std::mutex& netgen_mutex() {
  // A function-local static is built on first call with thread-safe initialisation, so every
  // caller locks the same mutex.
  static std::mutex mutex;
  return mutex;
}

struct NetgenSession {
  NetgenSession() {
    // Silence before and after initialisation: the host's standard output is not ours.
    netgen::printmessage_importance = 0;
    nglib::Ng_Init();
    netgen::printmessage_importance = 0;
    mesh = nglib::Ng_NewMesh();
  }
  ~NetgenSession() {
    // Teardown runs in the reverse order of the constructor: mesh first, then the library.
    nglib::Ng_DeleteMesh(mesh);
    nglib::Ng_Exit();
  }
  NetgenSession(const NetgenSession&) = delete;
  NetgenSession& operator=(const NetgenSession&) = delete;

  nglib::Ng_Mesh* mesh;
};

} // namespace

NetgenVolumeMesh netgen_volume_mesh(std::string_view block_name,
                                    const std::vector<Point3D>& boundary_points,
                                    const std::vector<std::array<index_t, 3>>& boundary_triangles,
                                    const std::vector<Point3D>& interior_points) {
  // The lock is taken before the session is built, so the session is destroyed, and Netgen exits,
  // while the lock is still held.
  const std::lock_guard<std::mutex> lock(netgen_mutex());
  NetgenSession session;
  const auto add_point = [&](const Point3D& point) {
    double xyz[3]{point.value(0), point.value(1), point.value(2)};
    nglib::Ng_AddPoint(session.mesh, xyz);
  };
  for (const auto& point : boundary_points) add_point(point);
  // The handle is used as Netgen's own Mesh to lock points; boundary points were added before
  // this, so none of them are locked.
  auto& mesh = *reinterpret_cast<netgen::Mesh*>(session.mesh);
  for (const auto& point : interior_points) {
    add_point(point);
    // Netgen numbers points from 1; locked points are neither moved nor removed.
    mesh.AddLockedPoint(netgen::PointIndex(static_cast<int>(nglib::Ng_GetNP(session.mesh))));
  }
  for (const auto& triangle : boundary_triangles) {
    // Caller indices are 0-based and Netgen's are 1-based, so triangle {0, 1, 2} is sent as {1, 2,
    // 3}; because boundary points were added first, their numbers line up.
    int vertices[3]{static_cast<int>(triangle[0]) + 1, static_cast<int>(triangle[1]) + 1,
                    static_cast<int>(triangle[2]) + 1};
    nglib::Ng_AddSurfaceElement(session.mesh, nglib::NG_TRIG, vertices);
  }
  // Default parameters, with only volume optimisation switched on.
  nglib::Ng_Meshing_Parameters parameters;
  parameters.optvolmeshenable = 1;
  nglib::Ng_Result result = nglib::NG_ERROR;
  // Any exception from meshing becomes a BrevanException naming the block, and the session still
  // cleans up during unwinding.
  try {
    result = nglib::Ng_GenerateVolumeMesh(session.mesh, &parameters);
  } catch (const std::exception& error) {
    throw BrevanException("[constrained_mesh_block] Netgen failed to mesh block ", block_name, ": ",
                          error.what());
  } catch (...) {
    throw BrevanException("[constrained_mesh_block] Netgen failed to mesh block ", block_name, ".");
  }
  // An OK result that produced no volume element is still treated as a failure.
  if (result != nglib::NG_OK || nglib::Ng_GetNE(session.mesh) == 0) {
    throw BrevanException("[constrained_mesh_block] Netgen failed to mesh block ", block_name,
                          " (error ", static_cast<int>(result), ").");
  }
  NetgenVolumeMesh output;
  const int nb_points = nglib::Ng_GetNP(session.mesh);
  output.points.reserve(nb_points);
  // Points are read 1-based and stored 0-based, so output.points[p - 1] is Netgen point p.
  for (int p = 1; p <= nb_points; ++p) {
    double xyz[3];
    nglib::Ng_GetPoint(session.mesh, p, xyz);
    output.points.emplace_back(std::array<double, 3>{xyz[0], xyz[1], xyz[2]});
  }
  const int nb_elements = nglib::Ng_GetNE(session.mesh);
  output.tetrahedra.reserve(nb_elements);
  for (int e = 1; e <= nb_elements; ++e) {
    // The buffer has room for ten vertices, but only the first four are read, since any element
    // that is not a tetrahedron throws.
    int vertices[10];
    if (nglib::Ng_GetVolumeElement(session.mesh, e, vertices) != nglib::NG_TET) {
      throw BrevanException("[constrained_mesh_block] Netgen made an element other than a "
                            "tetrahedron in block ",
                            block_name, ".");
    }
    // Shifted back to 0-based: Netgen vertex 5 becomes index 4.
    output.tetrahedra.push_back(
        {static_cast<index_t>(vertices[0] - 1), static_cast<index_t>(vertices[1] - 1),
         static_cast<index_t>(vertices[2] - 1), static_cast<index_t>(vertices[3] - 1)});
  }
  return output;
}

} // namespace internal
} // namespace velta
