/*
 * Keeps two-way lookups between inputs and outputs, both for model components by uuid and for mesh
 * vertices, and groups the component lookups per component type. One TwoWayMap template holds a
 * forward table, a backward table and two lists of keys in insertion order. Each public class
 * forwards to that template through an Impl held by pointer. ModelMappings creates a
 * ComponentMapping for a type the first time it is asked for one and remembers the order in which
 * types were first asked for. SectionMappings owns a single vertex mapping.
 */
#include <velta/model/model_mappings.h>

#include <algorithm>

#include <absl/container/flat_hash_map.h>

namespace velta {
namespace {

// Both directions of a one-to-many relation, keeping the order of first appearance.
template <typename Key>
struct TwoWayMap {
  // forward maps each input to its outputs and backward maps each output to its inputs. map and
  // erase_input each write both tables together, so the two stay mirror images.
  absl::flat_hash_map<Key, std::vector<Key>> forward;
  absl::flat_hash_map<Key, std::vector<Key>> backward;
  // Keys are kept in the order they first appeared. For example, map(a,x), map(a,y), map(b,x)
  // gives forward a:[x,y], b:[x] and backward x:[a,b], y:[a], with inputs [a,b] and outputs [x,y].
  std::vector<Key> inputs;
  std::vector<Key> outputs;

  void map(const Key& input, const Key& output) {
    auto [in, new_input] = forward.try_emplace(input);
    if (new_input) inputs.push_back(input);
    // A repeated pair returns here, before the backward table is touched, so neither side gets a
    // duplicate. The input stays registered even then.
    if (std::find(in->second.begin(), in->second.end(), output) != in->second.end()) return;
    in->second.push_back(output);
    auto [out, new_output] = backward.try_emplace(output);
    if (new_output) outputs.push_back(output);
    out->second.push_back(input);
  }
};

} // namespace

struct ComponentMapping::Impl : TwoWayMap<uuid> {};

ComponentMapping::ComponentMapping() : impl_(std::make_unique<Impl>()) {}
ComponentMapping::~ComponentMapping() = default;
ComponentMapping::ComponentMapping(ComponentMapping&&) noexcept = default;
ComponentMapping& ComponentMapping::operator=(ComponentMapping&&) noexcept = default;

// The Impl sits behind a unique_ptr, so copying is an explicit deep copy of all four members into
// a fresh mapping.
ComponentMapping ComponentMapping::copy() const {
  ComponentMapping result;
  *result.impl_ = *impl_;
  return result;
}

void ComponentMapping::map(const uuid& input, const uuid& output) { impl_->map(input, output); }

// Registers the input with an empty output list. has_mapping_input then becomes true and in2out
// returns an empty vector. An input that is already present is left unchanged.
void ComponentMapping::map_to_nothing(const uuid& input) {
  if (impl_->forward.try_emplace(input).second) impl_->inputs.push_back(input);
}

// Unknown inputs are ignored. Continuing the example above, erasing a leaves x:[b] and drops y
// from both backward and outputs, since no input maps to y any more. The inputs list becomes [b].
void ComponentMapping::erase_input(const uuid& input) {
  const auto found = impl_->forward.find(input);
  if (found == impl_->forward.end()) return;
  for (const auto& output : found->second) {
    auto back = impl_->backward.find(output);
    auto& list = back->second;
    list.erase(std::remove(list.begin(), list.end(), input), list.end());
    if (list.empty()) {
      impl_->backward.erase(back);
      auto& outputs = impl_->outputs;
      outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
    }
  }
  impl_->forward.erase(found);
  auto& inputs = impl_->inputs;
  inputs.erase(std::remove(inputs.begin(), inputs.end(), input), inputs.end());
}

bool ComponentMapping::has_mapping_input(const uuid& input) const {
  return impl_->forward.contains(input);
}
bool ComponentMapping::has_mapping_output(const uuid& output) const {
  return impl_->backward.contains(output);
}
// Unlike map, this creates nothing: an absent key fails as flat_hash_map::at does.
const std::vector<uuid>& ComponentMapping::in2out(const uuid& input) const {
  return impl_->forward.at(input);
}
const std::vector<uuid>& ComponentMapping::out2in(const uuid& output) const {
  return impl_->backward.at(output);
}
const std::vector<uuid>& ComponentMapping::inputs() const { return impl_->inputs; }
const std::vector<uuid>& ComponentMapping::outputs() const { return impl_->outputs; }
index_t ComponentMapping::nb_inputs() const { return static_cast<index_t>(impl_->inputs.size()); }

struct MeshVertexMapping::Impl : TwoWayMap<MeshVertex> {};

MeshVertexMapping::MeshVertexMapping() : impl_(std::make_unique<Impl>()) {}
MeshVertexMapping::~MeshVertexMapping() = default;
MeshVertexMapping::MeshVertexMapping(MeshVertexMapping&&) noexcept = default;
MeshVertexMapping& MeshVertexMapping::operator=(MeshVertexMapping&&) noexcept = default;

void MeshVertexMapping::map(const MeshVertex& input, const MeshVertex& output) {
  impl_->map(input, output);
}
bool MeshVertexMapping::has_mapping_input(const MeshVertex& input) const {
  return impl_->forward.contains(input);
}
bool MeshVertexMapping::has_mapping_output(const MeshVertex& output) const {
  return impl_->backward.contains(output);
}
const std::vector<MeshVertex>& MeshVertexMapping::in2out(const MeshVertex& input) const {
  return impl_->forward.at(input);
}
const std::vector<MeshVertex>& MeshVertexMapping::out2in(const MeshVertex& output) const {
  return impl_->backward.at(output);
}
index_t MeshVertexMapping::nb_inputs() const { return static_cast<index_t>(impl_->inputs.size()); }

// mappings holds one ComponentMapping per type. order lists the types in the order mapping() first
// created them, and mapping_types() returns it by value.
struct ModelMappings::Impl {
  absl::flat_hash_map<ComponentType, ComponentMapping> mappings;
  std::vector<ComponentType> order;
};

ModelMappings::ModelMappings() : impl_(std::make_unique<Impl>()) {}
ModelMappings::~ModelMappings() = default;
ModelMappings::ModelMappings(ModelMappings&&) noexcept = default;
ModelMappings& ModelMappings::operator=(ModelMappings&&) noexcept = default;

bool ModelMappings::has_mapping_type(const ComponentType& type) const {
  return impl_->mappings.contains(type);
}
const ComponentMapping& ModelMappings::at(const ComponentType& type) const {
  return impl_->mappings.at(type);
}
ComponentMapping& ModelMappings::at(const ComponentType& type) { return impl_->mappings.at(type); }
// Creates an empty mapping for an unseen type, so it does not fail, unlike at(), which only finds
// existing ones.
ComponentMapping& ModelMappings::mapping(const ComponentType& type) {
  auto [found, added] = impl_->mappings.try_emplace(type);
  if (added) impl_->order.push_back(type);
  return found->second;
}
std::vector<ComponentType> ModelMappings::mapping_types() const { return impl_->order; }

// The vertex mapping is created here, so mesh_vertices() dereferences it directly on any
// constructed object.
SectionMappings::SectionMappings() : mesh_vertices_(std::make_unique<MeshVertexMapping>()) {}
SectionMappings::~SectionMappings() = default;
SectionMappings::SectionMappings(SectionMappings&&) noexcept = default;
SectionMappings& SectionMappings::operator=(SectionMappings&&) noexcept = default;

const MeshVertexMapping& SectionMappings::mesh_vertices() const { return *mesh_vertices_; }
MeshVertexMapping& SectionMappings::mesh_vertices() { return *mesh_vertices_; }

} // namespace velta
