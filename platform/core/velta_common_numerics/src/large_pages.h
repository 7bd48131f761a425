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

/// Memory straight from the system, advised for large pages, and given back to the system as
/// soon as it is released. For buffers filled and freed piece by piece: the heap keeps freed
/// blocks of a few megabytes for reuse (its mmap threshold grows after the first one is
/// freed), so 600 MB of rows released chunk by chunk while their compressed copy grew stayed
/// resident, and set the 3D peak.
void* map_memory(std::size_t bytes);
void unmap_memory(void* data, std::size_t bytes);

template <typename T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <typename U>
  MappedAllocator(const MappedAllocator<U>&) {}
  T* allocate(std::size_t size) { return static_cast<T*>(map_memory(size * sizeof(T))); }
  void deallocate(T* data, std::size_t size) { unmap_memory(data, size * sizeof(T)); }
  template <typename U>
  bool operator==(const MappedAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const MappedAllocator<U>&) const {
    return false;
  }
};

template <typename T>
using MappedVector = std::vector<T, MappedAllocator<T>>;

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
