/*
 * Builds a bounding-box hierarchy over a list of element boxes and answers nearest-element and
 * box-overlap queries on it. Impl keeps a copy of the boxes and a flat node array whose node 0 is
 * the root; each inner node has exactly two children built from a median split along the longest
 * axis, and each leaf holds one element index. closest_element runs a best-first search ordered by
 * a shrunk point-to-box distance, and intersecting_elements walks the tree with a stack. The free
 * functions build trees over triangle or tetrahedron boxes, so element i is polygon or polyhedron
 * i, and wrap closest_element with the matching exact distance.
 */
#include <velta/background_surface/aabb_tree.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>

#include <velta/background_surface/geometric_queries.h>

namespace velta {
namespace {

// A lower bound of the distance from the point to anything in the box, kept slightly below
// the exact value so that rounding in the element distances never prunes a closer element.
template <index_t dimension>
double point_box_distance(const Point<dimension>& point, const BoundingBox<dimension>& box) {
  // Sum of squared per-axis gaps. Example: point (0, 0) and box [3, 5] x [4, 6] give gaps 3 and 4,
  // so the result is 5 * (1 - 1e-10). A point inside the box gives 0.
  double result = 0.;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double value = point.value(axis);
    double gap = 0.;
    if (value < box.min().value(axis)) gap = box.min().value(axis) - value;
    if (value > box.max().value(axis)) gap = value - box.max().value(axis);
    result += gap * gap;
  }
  return std::sqrt(result) * (1. - 1e-10);
}

} // namespace

// Nodes refer to each other by index into `nodes`, never by reference, so the array may grow while
// recursion is still filling in parents.
template <index_t dimension>
struct AABBTree<dimension>::Impl {
  struct Node {
    BoundingBox<dimension> box;
    // Children for inner nodes; element index in `first` and NO_ID in `second` for leaves.
    index_t first{NO_ID};
    index_t second{NO_ID};
  };

  // An empty box list leaves `nodes` empty, and both queries test for that. Otherwise the root
  // gets index 0 because it is the first node created.
  explicit Impl(const std::vector<BoundingBox<dimension>>& element_boxes) : boxes(element_boxes) {
    if (boxes.empty()) return;
    std::vector<index_t> elements(boxes.size());
    std::iota(elements.begin(), elements.end(), 0u);
    // A split of two or more elements always leaves both halves non-empty, so n leaves give 2n - 1
    // nodes and this reservation covers the whole build.
    nodes.reserve(2 * boxes.size());
    build(elements, 0, static_cast<index_t>(elements.size()));
  }

  // Builds the node over elements[begin, end) and returns its index.
  index_t build(std::vector<index_t>& elements, index_t begin, index_t end) {
    // The parent's slot is taken before its children are built, so a parent always comes before
    // its children. The node is later reached through `nodes[node]` again, since the recursive
    // calls append to `nodes`.
    const auto node = static_cast<index_t>(nodes.size());
    nodes.emplace_back();
    BoundingBox<dimension> box;
    for (index_t i = begin; i < end; ++i) box.add_box(boxes[elements[i]]);
    nodes[node].box = box;
    if (end - begin == 1) {
      nodes[node].first = elements[begin];
      return node;
    }
    // The split axis is the one with the largest box extent; ties keep the lowest axis.
    index_t axis = 0;
    const auto diagonal = box.diagonal();
    for (index_t a = 1; a < dimension; ++a) {
      if (diagonal.value(a) > diagonal.value(axis)) axis = a;
    }
    const auto middle = begin + (end - begin) / 2;
    // This is min + max, twice the box center. Skipping the halving leaves the order unchanged.
    const auto center = [&](index_t element) {
      return boxes[element].min().value(axis) + boxes[element].max().value(axis);
    };
    std::nth_element(elements.begin() + begin, elements.begin() + middle, elements.begin() + end,
                     [&](index_t left, index_t right) {
                       const auto cl = center(left);
                       const auto cr = center(right);
                       // Equal centers are ordered by element index, so the partition, and so the
                       // tree, depends only on the boxes.
                       return cl < cr || (cl == cr && left < right);
                     });
    const auto first = build(elements, begin, middle);
    const auto second = build(elements, middle, end);
    nodes[node].first = first;
    nodes[node].second = second;
    return node;
  }

  std::vector<BoundingBox<dimension>> boxes;
  std::vector<Node> nodes;
};

template <index_t dimension>
AABBTree<dimension>::AABBTree()
    : impl_(std::make_unique<Impl>(std::vector<BoundingBox<dimension>>{})) {}
template <index_t dimension>
AABBTree<dimension>::AABBTree(const std::vector<BoundingBox<dimension>>& boxes)
    : impl_(std::make_unique<Impl>(boxes)) {}
template <index_t dimension>
AABBTree<dimension>::~AABBTree() = default;
template <index_t dimension>
AABBTree<dimension>::AABBTree(AABBTree&&) noexcept = default;
template <index_t dimension>
AABBTree<dimension>& AABBTree<dimension>::operator=(AABBTree&&) noexcept = default;

template <index_t dimension>
index_t AABBTree<dimension>::nb_bboxes() const {
  return static_cast<index_t>(impl_->boxes.size());
}

template <index_t dimension>
std::tuple<index_t, double> AABBTree<dimension>::closest_element(
    const Point<dimension>& query,
    const std::function<double(const Point<dimension>&, index_t)>& distance) const {
  index_t best = NO_ID;
  double best_distance = std::numeric_limits<double>::infinity();
  if (impl_->nodes.empty()) return {best, best_distance};
  // Best-first search: nodes in increasing box distance; a node is pruned when its box is
  // farther than the best element found (equal distances are kept for the index tie-break).
  using Entry = std::pair<double, index_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  queue.emplace(point_box_distance(query, impl_->nodes[0].box), 0);
  while (!queue.empty()) {
    const auto [box_distance, node_index] = queue.top();
    queue.pop();
    // The queue pops nodes in increasing box distance, so once the nearest one is farther than the
    // best element, every node left is too. Equal distances continue, so a lower-index element at
    // the same distance can still win.
    if (box_distance > best_distance) break;
    const auto& node = impl_->nodes[node_index];
    if (node.second == NO_ID) {
      const double element_distance = distance(query, node.first);
      // This needs `distance` to be at least the box distance. Otherwise a pruned subtree could
      // have held a closer element.
      if (element_distance < best_distance ||
          (element_distance == best_distance && node.first < best)) {
        best = node.first;
        best_distance = element_distance;
      }
      continue;
    }
    for (const auto child : {node.first, node.second}) {
      const double child_distance = point_box_distance(query, impl_->nodes[child].box);
      // `<=` keeps children exactly at the best distance, for the same index tie-break.
      if (child_distance <= best_distance) queue.emplace(child_distance, child);
    }
  }
  return {best, best_distance};
}

template <index_t dimension>
std::vector<index_t>
AABBTree<dimension>::intersecting_elements(const BoundingBox<dimension>& box) const {
  std::vector<index_t> result;
  // An empty query box meets nothing.
  if (impl_->nodes.empty() || box.empty()) return result;
  const auto overlaps = [&box](const BoundingBox<dimension>& other) {
    for (index_t axis = 0; axis < dimension; ++axis) {
      // The comparisons are strict, so boxes that only touch on a face, edge or corner count as
      // overlapping.
      if (other.max().value(axis) < box.min().value(axis) ||
          box.max().value(axis) < other.min().value(axis)) {
        return false;
      }
    }
    return true;
  };
  std::vector<index_t> stack{0};
  while (!stack.empty()) {
    const auto& node = impl_->nodes[stack.back()];
    stack.pop_back();
    if (!overlaps(node.box)) continue;
    if (node.second == NO_ID) {
      result.push_back(node.first);
    } else {
      // The second child is pushed first so the first child is visited first. Visit order still
      // follows the tree, not element indices, hence the sort below.
      stack.push_back(node.second);
      stack.push_back(node.first);
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Explicit instantiations: the template members are defined only in this file, so only dimensions
// 2 and 3 can be used.
template class VELTA_BACKGROUND_SURFACE_EXPORT AABBTree<2>;
template class VELTA_BACKGROUND_SURFACE_EXPORT AABBTree<3>;

AABBTree<2> create_aabb_tree(const TriangulatedSurface<2>& mesh) {
  std::vector<BoundingBox<2>> boxes;
  boxes.reserve(mesh.nb_polygons());
  // Box i belongs to triangle i, so the tree's element indices are the surface's triangle indices.
  for (index_t triangle = 0; triangle < mesh.nb_polygons(); ++triangle) {
    boxes.push_back(mesh.triangle(triangle).bounding_box());
  }
  return AABBTree<2>{boxes};
}

std::tuple<index_t, double> closest_triangle(const AABBTree<2>& tree,
                                             const TriangulatedSurface<2>& mesh,
                                             const Point<2>& point) {
  // The lambda captures `mesh` by reference, which is valid only for the duration of this call.
  return tree.closest_element(point, [&mesh](const Point<2>& query, index_t triangle) {
    return point_triangle_distance(query, mesh.triangle(triangle));
  });
}

// Box i belongs to tetrahedron i, as for the surface.
AABBTree<3> create_aabb_tree(const TetrahedralSolid<3>& mesh) {
  std::vector<BoundingBox<3>> boxes;
  boxes.reserve(mesh.nb_polyhedra());
  for (index_t tetrahedron = 0; tetrahedron < mesh.nb_polyhedra(); ++tetrahedron) {
    boxes.push_back(mesh.tetrahedron(tetrahedron).bounding_box());
  }
  return AABBTree<3>{boxes};
}

std::tuple<index_t, double> closest_tetrahedron(const AABBTree<3>& tree,
                                                const TetrahedralSolid<3>& mesh,
                                                const Point<3>& point) {
  return tree.closest_element(point, [&mesh](const Point<3>& query, index_t tetrahedron) {
    return point_tetrahedron_distance(query, mesh.tetrahedron(tetrahedron));
  });
}

} // namespace velta
