#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <velta/basic/common.h>

namespace velta {

/// The three flags the platform records with every attribute. They describe how
/// mesh operations may treat the values; storage is the same whatever they say.
struct BREVAN_BASIC_EXPORT AttributeProperties {
  AttributeProperties() = default;
  AttributeProperties(bool is_assignable, bool is_interpolable, bool is_transferable)
      : assignable(is_assignable), interpolable(is_interpolable), transferable(is_transferable) {}

  /// Values may be copied from one element to another.
  bool assignable{false};
  /// Values may be interpolated (for example when an edge is split).
  bool interpolable{false};
  /// Values may be transferred to derived meshes.
  bool transferable{true};
};

/// Type-erased part of an attribute: one value per element of its manager.
class BREVAN_BASIC_EXPORT AttributeBase {
public:
  AttributeBase(const AttributeBase&) = delete;
  AttributeBase& operator=(const AttributeBase&) = delete;
  virtual ~AttributeBase();

  std::string_view name() const { return name_; }
  const AttributeProperties& properties() const { return properties_; }
  /// Name of the stored value type (compiler's mangled type name).
  virtual std::string_view type() const = 0;
  /// Number of stored values.
  virtual index_t size() const = 0;

protected:
  AttributeBase(std::string name, AttributeProperties properties)
      : name_(std::move(name)), properties_(properties) {}

private:
  friend class AttributeManager;
  virtual void resize(index_t nb_elements) = 0;
  virtual void delete_elements(const std::vector<bool>& to_delete) = 0;
  // A new attribute of the same stored type, name, default and properties over
  // `nb_elements` elements, all at the default.
  virtual std::shared_ptr<AttributeBase> create_like(index_t nb_elements) const = 0;
  // Writes the value of every element e with old_to_new[e] mapped (not the largest index)
  // into element old_to_new[e] of `target`, which stores the same type.
  virtual void copy_values_into(AttributeBase& target,
                                const std::vector<index_t>& old_to_new) const = 0;

  std::string name_;
  AttributeProperties properties_;
};

template <typename T>
class VariableAttribute;

/// Read access to an attribute's values.
template <typename T>
class BREVAN_BASIC_EXPORT ReadOnlyAttribute : public AttributeBase {
  // std::vector<bool> packs bits and cannot hand out references.
  using Stored = std::conditional_t<std::is_same_v<T, bool>, unsigned char, T>;

public:
  using Reference = std::conditional_t<std::is_same_v<T, bool>, bool, const T&>;

  Reference value(index_t element) const { return values_[element]; }
  const T& default_value() const { return default_value_; }
  std::string_view type() const final { return typeid(T).name(); }
  index_t size() const final { return static_cast<index_t>(values_.size()); }

protected:
  ReadOnlyAttribute(std::string name, T default_value, AttributeProperties properties,
                    index_t nb_elements)
      : AttributeBase(std::move(name), properties), default_value_(std::move(default_value)),
        values_(nb_elements, Stored(default_value_)) {}

  void store(index_t element, T value) { values_[element] = Stored(std::move(value)); }

private:
  void resize(index_t nb_elements) final { values_.resize(nb_elements, Stored(default_value_)); }

  void delete_elements(const std::vector<bool>& to_delete) final {
    index_t kept = 0;
    for (index_t element = 0; element < values_.size(); ++element) {
      if (element < to_delete.size() && to_delete[element]) {
        continue;
      }
      if (kept != element) {
        values_[kept] = std::move(values_[element]);
      }
      ++kept;
    }
    values_.resize(kept);
  }

  std::shared_ptr<AttributeBase> create_like(index_t nb_elements) const final;

  void copy_values_into(AttributeBase& target, const std::vector<index_t>& old_to_new) const final {
    auto& typed = static_cast<ReadOnlyAttribute<T>&>(target);
    for (index_t element = 0; element < values_.size() && element < old_to_new.size(); ++element) {
      const index_t mapped = old_to_new[element];
      if (mapped != static_cast<index_t>(-1)) {
        typed.values_[mapped] = values_[element];
      }
    }
  }

  T default_value_;
  std::vector<Stored> values_;
};

/// An attribute whose values can be written one by one.
template <typename T>
class BREVAN_BASIC_EXPORT VariableAttribute : public ReadOnlyAttribute<T> {
public:
  VariableAttribute(std::string name, T default_value, AttributeProperties properties,
                    index_t nb_elements)
      : ReadOnlyAttribute<T>(std::move(name), std::move(default_value), properties, nb_elements) {}

  void set_value(index_t element, T value) { this->store(element, std::move(value)); }
};

template <typename T>
std::shared_ptr<AttributeBase> ReadOnlyAttribute<T>::create_like(index_t nb_elements) const {
  return std::make_shared<VariableAttribute<T>>(std::string(name()), default_value_, properties(),
                                                nb_elements);
}

} // namespace velta
