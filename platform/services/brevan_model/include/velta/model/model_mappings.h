#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <velta/model/component_type.h>

namespace velta {

/// One-to-many correspondence between the components of one type of an input model and
/// those of an output model, looked up both ways. Lookups of a missing key throw
/// std::out_of_range("absl::container_internal::raw_hash_map<>::at"), as the hash maps do.
class BREVAN_MODEL_EXPORT ComponentMapping {
public:
  ComponentMapping();
  ~ComponentMapping();
  ComponentMapping(ComponentMapping&&) noexcept;
  ComponentMapping& operator=(ComponentMapping&&) noexcept;
  ComponentMapping(const ComponentMapping&) = delete;
  ComponentMapping& operator=(const ComponentMapping&) = delete;

  ComponentMapping copy() const;

  /// Records that `input` gave `output` (once: a pair mapped twice is kept once).
  void map(const uuid& input, const uuid& output);
  /// Records an input that gave no output (its list is empty but it is known).
  void map_to_nothing(const uuid& input);
  /// Forgets the input and its pairs.
  void erase_input(const uuid& input);

  bool has_mapping_input(const uuid& input) const;
  bool has_mapping_output(const uuid& output) const;
  /// The outputs of the input, in the order they were mapped.
  const std::vector<uuid>& in2out(const uuid& input) const;
  /// The inputs of the output, in the order they were mapped.
  const std::vector<uuid>& out2in(const uuid& output) const;
  /// Every input, in the order of their first mapping.
  const std::vector<uuid>& inputs() const;
  /// Every output, in the order of their first mapping.
  const std::vector<uuid>& outputs() const;
  index_t nb_inputs() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// One-to-many correspondence between mesh vertices (mesh uuid and vertex index) of input
/// meshes and of the meshes of an output model, both ways; same lookup errors as
/// ComponentMapping.
class BREVAN_MODEL_EXPORT MeshVertexMapping {
public:
  MeshVertexMapping();
  ~MeshVertexMapping();
  MeshVertexMapping(MeshVertexMapping&&) noexcept;
  MeshVertexMapping& operator=(MeshVertexMapping&&) noexcept;
  MeshVertexMapping(const MeshVertexMapping&) = delete;
  MeshVertexMapping& operator=(const MeshVertexMapping&) = delete;

  void map(const MeshVertex& input, const MeshVertex& output);
  bool has_mapping_input(const MeshVertex& input) const;
  bool has_mapping_output(const MeshVertex& output) const;
  const std::vector<MeshVertex>& in2out(const MeshVertex& input) const;
  const std::vector<MeshVertex>& out2in(const MeshVertex& output) const;
  index_t nb_inputs() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Component mappings per component type ("Corner", "Line", "Surface", "Block"...).
class BREVAN_MODEL_EXPORT ModelMappings {
public:
  ModelMappings();
  virtual ~ModelMappings();
  ModelMappings(ModelMappings&&) noexcept;
  ModelMappings& operator=(ModelMappings&&) noexcept;
  ModelMappings(const ModelMappings&) = delete;
  ModelMappings& operator=(const ModelMappings&) = delete;

  bool has_mapping_type(const ComponentType& type) const;
  /// The mapping of that type; std::out_of_range("absl::container_internal::raw_hash_map<>::at")
  /// when there is none.
  const ComponentMapping& at(const ComponentType& type) const;
  ComponentMapping& at(const ComponentType& type);
  const ComponentMapping& at(std::string_view type) const { return at(ComponentType(type)); }
  ComponentMapping& at(std::string_view type) { return at(ComponentType(type)); }
  /// The mapping of that type, created empty when missing.
  ComponentMapping& mapping(const ComponentType& type);
  /// The types that have a mapping, in the order they were created.
  std::vector<ComponentType> mapping_types() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Correspondence between the components of a 3D model and those of another.
class BREVAN_MODEL_EXPORT BRepMappings : public ModelMappings {
public:
  using ModelMappings::ModelMappings;
};

/// Correspondence between the components of a section and those of another, plus the
/// mesh-vertex mapping from the input mesh vertices to the vertices of the section's
/// surface meshes made from them.
class BREVAN_MODEL_EXPORT SectionMappings : public ModelMappings {
public:
  SectionMappings();
  ~SectionMappings() override;
  SectionMappings(SectionMappings&&) noexcept;
  SectionMappings& operator=(SectionMappings&&) noexcept;

  const MeshVertexMapping& mesh_vertices() const;
  MeshVertexMapping& mesh_vertices();

private:
  std::unique_ptr<MeshVertexMapping> mesh_vertices_;
};

} // namespace velta
