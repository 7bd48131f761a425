/*
 * Rounds the range inward to 2 MiB boundaries and advises Linux to use huge pages on what remains;
 * on other systems the function does nothing.
 */
#include "large_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velta::numerics {

void advise_large_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * LARGE_PAGE) return;
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  // begin rounds up and end rounds down. E.g. address 0x100001 with 5 MiB gives [0x200000,
  // 0x600000).
  const std::uintptr_t begin = (address + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t end = (address + bytes) & ~(LARGE_PAGE - 1);
  // Refused advice (no transparent huge pages) changes nothing: the result is ignored.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

} // namespace velta::numerics
