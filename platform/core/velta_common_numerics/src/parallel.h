#pragma once

#include <cstddef>
#include <functional>

namespace velta::numerics {

/// Resolves a requested thread count: 0 means every hardware thread.
int resolve_nb_threads(unsigned int requested);

/// Runs body(begin, end) over [0, size) cut into one contiguous slice per thread. Threads are
/// started per call and joined (nobody spins waiting for work), so ranges below `grain` per
/// thread run on the calling thread alone: starting a thread costs more than they do.
void parallel_for(int nb_threads, std::size_t size,
                  const std::function<void(std::size_t, std::size_t)>& body,
                  std::size_t grain = 65536);

/// Sum of body(begin, end) over [0, size). The range is cut into fixed blocks whose partial sums
/// are added in order, so the result does not depend on the thread count.
double parallel_sum(int nb_threads, std::size_t size,
                    const std::function<double(std::size_t, std::size_t)>& body);

} // namespace velta::numerics
