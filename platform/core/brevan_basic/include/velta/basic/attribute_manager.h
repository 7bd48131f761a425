#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/common.h>

namespace velta {

/// Named attributes over a set of elements (the vertices of a mesh, the cells of
/// a grid...). Every attribute holds one value per element; storage follows
/// the elements when they are created (`resize`) or deleted (`delete_elements`).
class BREVAN_BASIC_EXPORT AttributeManager {
public:
  AttributeManager();
  ~AttributeManager();
  AttributeManager(AttributeManager&&) noexcept;
  AttributeManager& operator=(AttributeManager&&) noexcept;
  AttributeManager(const AttributeManager&) = delete;
  AttributeManager& operator=(const AttributeManager&) = delete;

  index_t nb_elements() const;
  /// Grows or shrinks every attribute; new elements take each attribute's default.
  void resize(index_t nb_elements);
  /// Removes the flagged elements; later elements move down, keeping their order.
  void delete_elements(const std::vector<bool>& to_delete);

  /// The attribute of that name, created with the default when missing.
  /// An attribute of that name with another storage raises BrevanException.
  template <template <typename> class Attribute, typename T>
  std::shared_ptr<Attribute<T>> find_or_create_attribute(std::string_view name, T default_value,
                                                         AttributeProperties properties = {}) {
    if (auto existing = find_base(name)) {
      auto typed = std::dynamic_pointer_cast<Attribute<T>>(existing);
      if (!typed) {
        throw BrevanException(
            "[AttributeManager::find_or_create_attribute] Do not instantiate an attribute if an "
            "instantiated attribute of the same name with different storage already exists.");
      }
      return typed;
    }
    auto created = std::make_shared<Attribute<T>>(std::string(name), std::move(default_value),
                                                  properties, nb_elements());
    register_attribute(created);
    return created;
  }

  /// Read-only handle on an existing attribute storing T.
  template <typename T>
  std::shared_ptr<const ReadOnlyAttribute<T>> find_attribute(std::string_view name) const {
    auto typed = std::dynamic_pointer_cast<const ReadOnlyAttribute<T>>(find_base(name));
    if (!typed) {
      throw_missing_attribute(name);
    }
    return typed;
  }

  bool attribute_exists(std::string_view name) const;
  /// Removes the attribute from the manager; handles already given out stay valid.
  void delete_attribute(std::string_view name);
  /// Names of the attributes, in creation order.
  std::vector<std::string_view> attribute_names() const;
  /// Stored type of the named attribute (see AttributeBase::type); throws when missing.
  std::string_view attribute_type(std::string_view name) const;
  /// Copies the attributes of `from` into this manager through `old_to_new`, which gives for
  /// every element of `from` the element of this manager that takes its values (or the
  /// largest index_t for none). Attributes missing here are created with the same type,
  /// default and properties; existing ones keep their values on unmapped elements.
  /// BrevanDataException, nothing changed, when the mapping does not have one entry per
  /// element of `from`, maps outside this manager, or an attribute of the same name stores
  /// another type.
  void import(const AttributeManager& from, const std::vector<index_t>& old_to_new);
  /// Same as import() with the identity mapping; both managers must have as many elements.
  void copy(const AttributeManager& from);

  /// Type-erased handle on the named attribute, or null.
  std::shared_ptr<AttributeBase> find_generic_attribute(std::string_view name) const {
    return find_base(name);
  }

private:
  std::shared_ptr<AttributeBase> find_base(std::string_view name) const;
  void register_attribute(std::shared_ptr<AttributeBase> attribute);
  [[noreturn]] static void throw_missing_attribute(std::string_view name);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
