/*
 * Stores a manager's named attributes behind a private Impl, and all of them share one element
 * count. Resizing and deleting elements go to every attribute and keep that count in step. Lookups
 * scan the attributes by name in creation order. import checks the mapping, the target range and
 * the storage types before it changes anything. It then creates missing attributes at the target's
 * size and copies values through the mapping; copy is import with the identity mapping.
 */
#include <velta/basic/attribute_manager.h>

#include <algorithm>

namespace velta {

struct AttributeManager::Impl {
  index_t nb_elements{0};
  // Few attributes per manager: a vector keeps creation order and is fast to scan.
  std::vector<std::shared_ptr<AttributeBase>> attributes;

  // Returns the first attribute with that name, or end(); the cost grows with the number of
  // attributes.
  std::vector<std::shared_ptr<AttributeBase>>::const_iterator find(std::string_view name) const {
    return std::find_if(attributes.begin(), attributes.end(),
                        [name](const auto& attribute) { return attribute->name() == name; });
  }
};

AttributeManager::AttributeManager() : impl_(std::make_unique<Impl>()) {}
AttributeManager::~AttributeManager() = default;
AttributeManager::AttributeManager(AttributeManager&&) noexcept = default;
AttributeManager& AttributeManager::operator=(AttributeManager&&) noexcept = default;

index_t AttributeManager::nb_elements() const { return impl_->nb_elements; }

void AttributeManager::resize(index_t nb_elements) {
  impl_->nb_elements = nb_elements;
  for (auto& attribute : impl_->attributes) {
    attribute->resize(nb_elements);
  }
}

// Counts only the flags within the current element count: with 5 elements and flags {1,0,1,0,0,1},
// two are counted and 3 elements remain. Each attribute still receives the whole vector.
void AttributeManager::delete_elements(const std::vector<bool>& to_delete) {
  const auto nb_deleted = static_cast<index_t>(
      std::count(to_delete.begin(),
                 to_delete.begin() + std::min<size_t>(to_delete.size(), impl_->nb_elements), true));
  for (auto& attribute : impl_->attributes) {
    attribute->delete_elements(to_delete);
  }
  impl_->nb_elements -= nb_deleted;
}

bool AttributeManager::attribute_exists(std::string_view name) const {
  return impl_->find(name) != impl_->attributes.end();
}

// A missing name is ignored.
void AttributeManager::delete_attribute(std::string_view name) {
  const auto found = impl_->find(name);
  if (found != impl_->attributes.end()) {
    impl_->attributes.erase(found);
  }
}

std::vector<std::string_view> AttributeManager::attribute_names() const {
  std::vector<std::string_view> names;
  names.reserve(impl_->attributes.size());
  for (const auto& attribute : impl_->attributes) {
    names.push_back(attribute->name());
  }
  return names;
}

std::string_view AttributeManager::attribute_type(std::string_view name) const {
  const auto attribute = find_base(name);
  if (!attribute) {
    throw_missing_attribute(name);
  }
  return attribute->type();
}

void AttributeManager::import(const AttributeManager& from,
                              const std::vector<index_t>& old_to_new) {
  // The all-bits-set value marks a source element that has no target, and it is exempt from the
  // range check below.
  constexpr index_t none = static_cast<index_t>(-1);
  if (old_to_new.size() != from.nb_elements()) {
    throw BrevanDataException("[AttributeManager::import] The mapping has ", old_to_new.size(),
                              " entries for ", from.nb_elements(), " elements.");
  }
  for (const index_t mapped : old_to_new) {
    if (mapped != none && mapped >= nb_elements()) {
      throw BrevanDataException("[AttributeManager::import] Element ", mapped, " is outside the ",
                                nb_elements(), " elements of the target.");
    }
  }
  // Every check runs before the first change, so a rejected import leaves the target untouched.
  for (const auto& attribute : from.impl_->attributes) {
    const auto existing = find_base(attribute->name());
    if (existing && existing->type() != attribute->type()) {
      throw BrevanDataException("[AttributeManager::import] Attribute '", attribute->name(),
                                "' already exists with another storage.");
    }
  }
  // Importing a manager into itself only validates, so copy(*this) does nothing.
  if (this == &from) {
    return;
  }
  for (const auto& attribute : from.impl_->attributes) {
    auto target = find_base(attribute->name());
    if (!target) {
      // A new attribute gets the target's element count, not the source's.
      target = attribute->create_like(nb_elements());
      register_attribute(target);
    }
    // The mapping pairs source element i with target element old_to_new[i]; for example, {2, none,
    // 0} into a 4-element target pairs 0 with 2 and 2 with 0.
    attribute->copy_values_into(*target, old_to_new);
  }
}

void AttributeManager::copy(const AttributeManager& from) {
  if (from.nb_elements() != nb_elements()) {
    throw BrevanDataException("[AttributeManager::copy] The source has ", from.nb_elements(),
                              " elements and the target ", nb_elements(), ".");
  }
  // Builds the identity mapping, so each element maps to itself.
  std::vector<index_t> identity(nb_elements());
  for (index_t element = 0; element < identity.size(); ++element) {
    identity[element] = element;
  }
  import(from, identity);
}

std::shared_ptr<AttributeBase> AttributeManager::find_base(std::string_view name) const {
  const auto found = impl_->find(name);
  return found == impl_->attributes.end() ? nullptr : *found;
}

// Names are not checked here, and find returns the first match, so a duplicate would be hidden;
// import looks up with find_base first.
void AttributeManager::register_attribute(std::shared_ptr<AttributeBase> attribute) {
  impl_->attributes.push_back(std::move(attribute));
}

// Always throws; attribute_type calls it when the name is unknown.
void AttributeManager::throw_missing_attribute(std::string_view name) {
  throw BrevanException("[AttributeManager::find_attribute] Could not find attribute '", name,
                        "'. You have to create an attribute before using it. See "
                        "find_or_create_attribute method and derived classes of "
                        "ReadOnlyAttribute.");
}

} // namespace velta
