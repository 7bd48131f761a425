#pragma once

#include <cstddef>
#include <vector>

namespace velta::numerics {

/// Asks the kernel to back the 2 MiB-aligned part of [data, data + bytes) with large pages when
/// it is first touched. A solve writes a few gigabytes into fresh arrays, and on 4 KiB pages
/// the page faults alone took 40 % of a 2D million-cell computation on a virtual machine. Call
/// it between the allocation and the first write; a no-op for small ranges and where the
/// system does not offer it.
void advise_large_pages(const void* data, std::size_t bytes);

/// `vector.reserve(size)` with the new storage advised as above.
template <typename T>
void reserve_large(std::vector<T>& vector, std::size_t size) {
  vector.reserve(size);
  advise_large_pages(vector.data(), vector.capacity() * sizeof(T));
}

/// `vector.assign(size, value)` with the storage advised before it is written.
template <typename T>
void assign_large(std::vector<T>& vector, std::size_t size, const T& value) {
  if (vector.capacity() < size) {
    std::vector<T>().swap(vector);
    reserve_large(vector, size);
  }
  vector.assign(size, value);
}

} // namespace velta::numerics
