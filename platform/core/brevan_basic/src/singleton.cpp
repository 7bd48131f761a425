#include <velta/basic/singleton.h>

#include <absl/container/flat_hash_map.h>

namespace velta {
namespace {

absl::flat_hash_map<std::type_index, std::unique_ptr<Singleton>>& registry() {
  // Never destroyed: instances live until the process ends, whatever the order
  // in which static objects of the host are torn down.
  static auto* instances = new absl::flat_hash_map<std::type_index, std::unique_ptr<Singleton>>;
  return *instances;
}

} // namespace

Singleton::~Singleton() = default;

std::mutex& Singleton::lock() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

Singleton* Singleton::instance(const std::type_index& type) {
  auto& instances = registry();
  const auto found = instances.find(type);
  return found == instances.end() ? nullptr : found->second.get();
}

void Singleton::set_instance(const std::type_index& type, std::unique_ptr<Singleton> instance) {
  registry()[type] = std::move(instance);
}

} // namespace velta
