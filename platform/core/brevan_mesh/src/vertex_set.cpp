#include <velta/mesh/vertex_set.h>

#include <velta/basic/brevan_exception.h>

namespace velta {

struct VertexSet::Impl {
  // Kept apart from the attribute manager, which callers may resize at will: the
  // vertex count is what derived meshes size their own storage on.
  index_t nb_vertices{0};
  // mutable: attributes are data attached to the mesh, writable through a const mesh.
  mutable AttributeManager vertex_attributes;
};

VertexSet::VertexSet() : impl_(std::make_unique<Impl>()) {}
VertexSet::~VertexSet() = default;
VertexSet::VertexSet(VertexSet&&) noexcept = default;
VertexSet& VertexSet::operator=(VertexSet&&) noexcept = default;

index_t VertexSet::nb_vertices() const { return impl_->nb_vertices; }

AttributeManager& VertexSet::vertex_attribute_manager() const { return impl_->vertex_attributes; }

void VertexSet::check_vertex(index_t vertex, const char* operation) const {
  if (vertex >= impl_->nb_vertices) {
    throw BrevanDataException("[", operation, "] Vertex ", vertex, " does not exist (",
                              impl_->nb_vertices, " vertices).");
  }
}

void VertexSet::vertices_created(index_t) {}

void VertexSet::vertices_deleted(const std::vector<index_t>&) {}

VertexSetBuilder::VertexSetBuilder(VertexSet& vertex_set) : vertex_set_(vertex_set) {}
VertexSetBuilder::~VertexSetBuilder() = default;

index_t VertexSetBuilder::create_vertex() { return create_vertices(1); }

index_t VertexSetBuilder::create_vertices(index_t nb) {
  auto& impl = *vertex_set_.impl_;
  const index_t first = impl.nb_vertices;
  // NO_ID itself must stay free to mean "no vertex".
  if (nb >= NO_ID - first) {
    throw BrevanDataException("[VertexSetBuilder::create_vertices] Cannot add ", nb,
                              " vertices to ", first, ": too many vertices.");
  }
  impl.nb_vertices = first + nb;
  impl.vertex_attributes.resize(impl.nb_vertices);
  vertex_set_.vertices_created(impl.nb_vertices);
  return first;
}

std::vector<index_t> VertexSetBuilder::delete_vertices(const std::vector<bool>& to_delete) {
  auto& impl = *vertex_set_.impl_;
  if (to_delete.size() != impl.nb_vertices) {
    throw BrevanDataException("[VertexSetBuilder::delete_vertices] Expected one flag per vertex (",
                              impl.nb_vertices, "), got ", to_delete.size(), ".");
  }
  auto old_to_new = internal::old_to_new_mapping(to_delete);
  index_t nb_kept = 0;
  for (const auto new_index : old_to_new) {
    if (new_index != NO_ID) ++nb_kept;
  }
  if (nb_kept == impl.nb_vertices) {
    return old_to_new;
  }
  // Callers may have resized the manager on their own; keep it at one value per vertex.
  impl.vertex_attributes.resize(impl.nb_vertices);
  impl.vertex_attributes.delete_elements(to_delete);
  impl.nb_vertices = nb_kept;
  vertex_set_.vertices_deleted(old_to_new);
  return old_to_new;
}

namespace internal {

std::vector<index_t> old_to_new_mapping(const std::vector<bool>& to_delete) {
  std::vector<index_t> old_to_new(to_delete.size(), NO_ID);
  index_t next = 0;
  for (index_t old = 0; old < to_delete.size(); ++old) {
    if (!to_delete[old]) old_to_new[old] = next++;
  }
  return old_to_new;
}

} // namespace internal
} // namespace velta
