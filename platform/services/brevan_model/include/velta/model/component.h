#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <velta/basic/uuid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/component_type.h>

namespace velta {
namespace internal {
// The model builders reach the mutable parts of components through this class only.
class ComponentAccess;
} // namespace internal

/// What every model component and geological item has: a uuid, an optional name and a
/// type. Components change only through the builder of their model.
class BREVAN_MODEL_EXPORT ModelComponent {
public:
  virtual ~ModelComponent();
  ModelComponent(ModelComponent&&) noexcept;
  ModelComponent& operator=(ModelComponent&&) noexcept;
  ModelComponent(const ModelComponent&) = delete;
  ModelComponent& operator=(const ModelComponent&) = delete;

  const uuid& id() const;
  /// The name given by a builder, if any.
  std::optional<std::string_view> name() const;
  virtual const ComponentType& component_type() const = 0;
  /// Component type and uuid.
  ComponentID component_id() const;

protected:
  explicit ModelComponent(const uuid& id);
  /// For kinds of components defined by other libraries, which name them through their
  /// own builders.
  void set_name(std::string_view name);

private:
  friend class internal::ComponentAccess;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A model corner; its mesh is a point set, normally of one vertex.
template <index_t dimension>
class BREVAN_MODEL_EXPORT Corner : public ModelComponent {
public:
  ~Corner() override = default;
  Corner(Corner&&) noexcept = default;
  Corner& operator=(Corner&&) noexcept = default;

  const ComponentType& component_type() const override;
  const PointSet<dimension>& get_mesh() const;

private:
  friend class internal::ComponentAccess;
  explicit Corner(const uuid& id);
  PointSet<dimension>& modifiable_mesh();
  void set_mesh(std::unique_ptr<PointSet<dimension>> mesh);

  std::unique_ptr<PointSet<dimension>> mesh_;
};

/// A model line; its mesh is an edged curve.
template <index_t dimension>
class BREVAN_MODEL_EXPORT Line : public ModelComponent {
public:
  ~Line() override = default;
  Line(Line&&) noexcept = default;
  Line& operator=(Line&&) noexcept = default;

  const ComponentType& component_type() const override;
  const EdgedCurve<dimension>& get_mesh() const;

private:
  friend class internal::ComponentAccess;
  explicit Line(const uuid& id);
  EdgedCurve<dimension>& modifiable_mesh();
  void set_mesh(std::unique_ptr<EdgedCurve<dimension>> mesh);

  std::unique_ptr<EdgedCurve<dimension>> mesh_;
};

/// A model surface; its mesh is a triangulated surface.
template <index_t dimension>
class BREVAN_MODEL_EXPORT Surface : public ModelComponent {
public:
  ~Surface() override = default;
  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  const ComponentType& component_type() const override;
  const TriangulatedSurface<dimension>& get_mesh() const;

private:
  friend class internal::ComponentAccess;
  explicit Surface(const uuid& id);
  TriangulatedSurface<dimension>& modifiable_mesh();
  void set_mesh(std::unique_ptr<TriangulatedSurface<dimension>> mesh);

  std::unique_ptr<TriangulatedSurface<dimension>> mesh_;
};

/// A model block (3D only); its mesh is a tetrahedral solid, empty until a mesher fills it.
template <index_t dimension>
class BREVAN_MODEL_EXPORT Block : public ModelComponent {
public:
  ~Block() override = default;
  Block(Block&&) noexcept = default;
  Block& operator=(Block&&) noexcept = default;

  const ComponentType& component_type() const override;
  const TetrahedralSolid<dimension>& get_mesh() const;

private:
  friend class internal::ComponentAccess;
  explicit Block(const uuid& id);
  TetrahedralSolid<dimension>& modifiable_mesh();
  void set_mesh(std::unique_ptr<TetrahedralSolid<dimension>> mesh);

  std::unique_ptr<TetrahedralSolid<dimension>> mesh_;
};

/// A part of the model's outer boundary: a group of surfaces (lines in 2D), without mesh.
template <index_t dimension>
class BREVAN_MODEL_EXPORT ModelBoundary : public ModelComponent {
public:
  ~ModelBoundary() override = default;
  ModelBoundary(ModelBoundary&&) noexcept = default;
  ModelBoundary& operator=(ModelBoundary&&) noexcept = default;

  const ComponentType& component_type() const override;

private:
  friend class internal::ComponentAccess;
  explicit ModelBoundary(const uuid& id);
};

using Corner2D = Corner<2>;
using Corner3D = Corner<3>;
using Line2D = Line<2>;
using Line3D = Line<3>;
using Surface2D = Surface<2>;
using Surface3D = Surface<3>;
using Block3D = Block<3>;
using ModelBoundary2D = ModelBoundary<2>;
using ModelBoundary3D = ModelBoundary<3>;

} // namespace velta
