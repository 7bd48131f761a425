/*
 * Resolves thread counts, runs a fork-join loop that splits a range into contiguous slices, one
 * per thread, and builds on that loop a block sum whose result does not depend on how many threads
 * run.
 */
#include "parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace velta::numerics {

namespace {
// The block boundaries depend only on the index, never on the thread count, which keeps the order
// of additions fixed.
constexpr std::size_t SUM_BLOCK = 16384;
} // namespace

int resolve_nb_threads(unsigned int requested) {
  if (requested != 0) return static_cast<int>(requested);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void parallel_for(int nb_threads, std::size_t size,
                  const std::function<void(std::size_t, std::size_t)>& body, std::size_t grain) {
  // Example: size 10000 with grain 4096 gives by_grain 2, so 8 threads still make only 2 slices,
  // [0, 5000) and [5000, 10000).
  const std::size_t by_grain = std::max<std::size_t>(1, size / std::max<std::size_t>(grain, 1));
  const std::size_t nb_slices = std::min<std::size_t>(std::max(nb_threads, 1), by_grain);
  if (nb_slices <= 1) {
    if (size > 0) body(0, size);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(nb_slices - 1);
  for (std::size_t s = 1; s < nb_slices; ++s) {
    workers.emplace_back(body, size * s / nb_slices, size * (s + 1) / nb_slices);
  }
  // The calling thread runs slice 0 itself, so only nb_slices − 1 threads are started.
  body(0, size / nb_slices);
  for (auto& worker : workers) worker.join();
}

double parallel_sum(int nb_threads, std::size_t size,
                    const std::function<double(std::size_t, std::size_t)>& body) {
  const std::size_t nb_blocks = (size + SUM_BLOCK - 1) / SUM_BLOCK;
  if (nb_blocks <= 1) return size > 0 ? body(0, size) : 0.;
  std::vector<double> partial(nb_blocks);
  parallel_for(
      nb_threads, nb_blocks,
      [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b) {
          partial[b] = body(b * SUM_BLOCK, std::min(size, (b + 1) * SUM_BLOCK));
        }
      },
      4);
  double sum = 0.;
  // Partial sums are added in block order, whichever thread produced them.
  for (const double p : partial) sum += p;
  return sum;
}

} // namespace velta::numerics
