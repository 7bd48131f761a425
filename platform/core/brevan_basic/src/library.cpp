/*
 * Runs each library's start-up once through call_once. It records, for the whole process, which
 * libraries started, in what order, and how many times each succeeded. One mutex guards the shared
 * list and counts.
 */
#include <velta/basic/library.h>

#include <string>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/logger.h>

namespace velta {
namespace {

// These heap objects are never deleted, so they stay usable while static objects are destroyed at
// exit.
std::mutex& count_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

absl::flat_hash_map<std::string, unsigned int>& initialization_counts() {
  static auto* counts = new absl::flat_hash_map<std::string, unsigned int>;
  return *counts;
}

std::vector<std::string>& initialization_order_list() {
  static auto* order = new std::vector<std::string>;
  return *order;
}

} // namespace

std::vector<std::string> Library::initialization_order() {
  std::lock_guard<std::mutex> guard(count_mutex());
  return initialization_order_list();
}

unsigned int Library::nb_initializations(std::string_view name) {
  std::lock_guard<std::mutex> guard(count_mutex());
  const auto& counts = initialization_counts();
  const auto found = counts.find(std::string(name));
  return found == counts.end() ? 0 : found->second;
}

void Library::call_initialize(std::string_view name) {
  // If do_initialize throws, call_once leaves the flag unset, so a later call runs the start-up
  // again.
  std::call_once(initialized_, [this, name] {
    Logger::debug("Initializing library ", name);
    std::size_t position = 0;
    {
      std::lock_guard<std::mutex> guard(count_mutex());
      // The name is appended before do_initialize runs, so a library started from inside it comes
      // after this one.
      position = initialization_order_list().size();
      initialization_order_list().emplace_back(name);
    }
    try {
      do_initialize();
    } catch (...) {
      // A failed start-up is tried again later: it must not stay in the order.
      std::lock_guard<std::mutex> guard(count_mutex());
      auto& order = initialization_order_list();
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(position));
      throw;
    }
    std::lock_guard<std::mutex> guard(count_mutex());
    // Counted only after do_initialize has succeeded.
    ++initialization_counts()[std::string(name)];
  });
}

} // namespace velta
