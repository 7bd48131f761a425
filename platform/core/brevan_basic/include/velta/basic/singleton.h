#pragma once

#include <memory>
#include <mutex>
#include <typeindex>

#include <velta/basic/common.h>

namespace velta {

/// Process-wide registry of one instance per type. Creation and registration
/// happen under `lock()`, so that concurrent first uses create one instance.
class BREVAN_BASIC_EXPORT Singleton {
public:
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
  virtual ~Singleton();

  /// The singleton lock: hold it while looking up and registering an instance.
  static std::mutex& lock();

  /// The instance registered for the type, or null. Call under `lock()`.
  static Singleton* instance(const std::type_index& type);
  /// Registers the instance of its type (the registry owns it). Call under `lock()`.
  static void set_instance(const std::type_index& type, std::unique_ptr<Singleton> instance);

  /// The instance of T, created and registered on first use.
  template <typename T>
  static T& instance() {
    std::lock_guard<std::mutex> guard(lock());
    Singleton* existing = instance(typeid(T));
    if (existing == nullptr) {
      auto created = std::unique_ptr<T>(new T);
      existing = created.get();
      set_instance(typeid(T), std::move(created));
    }
    return static_cast<T&>(*existing);
  }

protected:
  Singleton() = default;
};

} // namespace velta
