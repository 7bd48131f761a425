/*
 * Process-wide logger: an atomic threshold level filters messages, and a replaceable sink guarded
 * by a mutex receives each accepted line. By default the sink writes "[level] message" to standard
 * error.
 */
#include <velta/basic/logger.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace velta {
namespace {

std::atomic<Logger::Level> current_level{Logger::Level::info};

std::string_view level_name(Logger::Level level) {
  switch (level) {
  case Logger::Level::trace:
    return "trace";
  case Logger::Level::debug:
    return "debug";
  case Logger::Level::info:
    return "info";
  case Logger::Level::warn:
    return "warning";
  case Logger::Level::err:
    return "error";
  case Logger::Level::off:
    // off gets no name, because it serves only as a threshold and never as the level of a message.
    break;
  }
  return "";
}

void default_sink(Logger::Level level, std::string_view message) {
  std::cerr << "[" << level_name(level) << "] " << message << '\n';
}

struct SinkHolder {
  std::mutex mutex;
  Logger::Sink sink{default_sink};
};

SinkHolder& sink_holder() {
  static SinkHolder holder;
  return holder;
}

} // namespace

void Logger::set_level(Level level) { current_level.store(level); }

Logger::Level Logger::level() { return current_level.load(std::memory_order_relaxed); }

Logger::Sink Logger::set_sink(Sink sink) {
  auto& holder = sink_holder();
  std::lock_guard<std::mutex> lock(holder.mutex);
  Sink previous = std::move(holder.sink);
  // An empty sink brings back the default one; the replaced sink is returned so the caller can
  // restore it.
  holder.sink = sink ? std::move(sink) : Sink{default_sink};
  return previous;
}

void Logger::log(Level level, std::string_view message) {
  // Messages at off never reach the sink.
  if (level == Level::off || !is_enabled(level)) {
    return;
  }
  auto& holder = sink_holder();
  // One lock per line keeps lines whole when several threads log.
  std::lock_guard<std::mutex> lock(holder.mutex);
  // The sink runs while the mutex is held, so it must not log or call set_sink itself.
  holder.sink(level, message);
}

} // namespace velta
