/*
 * Takes memory straight from the system (mmap on Linux, malloc elsewhere) and asks the kernel to
 * back large ranges with 2 MiB pages. map_memory advises each fresh mapping before returning it,
 * and unmap_memory needs the same byte count so munmap releases the whole mapping.
 */
#include "large_pages.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velta::numerics {

void advise_large_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
  // Below two large pages the range may not hold one whole aligned page.
  if (data == nullptr || bytes < 2 * LARGE_PAGE) return;
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down, so only whole 2 MiB pages inside the range are advised.
  const std::uintptr_t begin = (address + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t end = (address + bytes) & ~(LARGE_PAGE - 1);
  // Refused advice (no transparent huge pages) changes nothing: the result is ignored.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void* map_memory(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  advise_large_pages(data, bytes);
  return data;
#else
  void* data = std::malloc(bytes);
  if (data == nullptr) throw std::bad_alloc();
  return data;
#endif
}

void unmap_memory(void* data, std::size_t bytes) {
  if (data == nullptr) return;
#ifdef __linux__
  munmap(data, bytes == 0 ? 1 : bytes);
#else
  (void)bytes;
  std::free(data);
#endif
}

} // namespace velta::numerics
