/*
 * Runs each Library object's initialization at most once and counts finished initializations per
 * library name, in one process-wide table guarded by one mutex.
 */
#include <velta/basic/library.h>

#include <string>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/logger.h>

namespace velta {
namespace {

// Allocated on first use and never freed, so it stays valid for callers that run during static
// destruction.
std::mutex& count_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

absl::flat_hash_map<std::string, unsigned int>& initialization_counts() {
  static auto* counts = new absl::flat_hash_map<std::string, unsigned int>;
  return *counts;
}

} // namespace

unsigned int Library::nb_initializations(std::string_view name) {
  std::lock_guard<std::mutex> guard(count_mutex());
  const auto& counts = initialization_counts();
  const auto found = counts.find(std::string(name));
  return found == counts.end() ? 0 : found->second;
}

// If do_initialize throws, call_once leaves the flag unset and nothing is counted, so a later call
// retries. The count is kept per name, so two objects with one name give 2.
void Library::call_initialize(std::string_view name) {
  std::call_once(initialized_, [this, name] {
    Logger::debug("Initializing library ", name);
    do_initialize();
    std::lock_guard<std::mutex> guard(count_mutex());
    ++initialization_counts()[std::string(name)];
  });
}

} // namespace velta
