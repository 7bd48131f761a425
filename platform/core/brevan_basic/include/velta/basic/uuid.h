#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <velta/basic/common.h>

namespace velta {

/// Random 128-bit identifier (version 4 layout), printable as
/// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
class BREVAN_BASIC_EXPORT uuid {
public:
  /// A new random identifier.
  uuid();
  /// Parses the printed form; throws BrevanDataException on malformed text.
  explicit uuid(std::string_view text);

  std::string string() const;

  bool operator==(const uuid& other) const { return bytes_ == other.bytes_; }
  bool operator!=(const uuid& other) const { return bytes_ != other.bytes_; }
  bool operator<(const uuid& other) const { return bytes_ < other.bytes_; }

  template <typename H>
  friend H AbslHashValue(H h, const uuid& id) {
    return H::combine(std::move(h), id.bytes_);
  }

private:
  std::array<std::uint8_t, 16> bytes_;
};

/// Gives a mesh or model its identity.
class BREVAN_BASIC_EXPORT Identifier {
public:
  const uuid& id() const { return id_; }

protected:
  Identifier() = default;
  void set_id(const uuid& id) { id_ = id; }

private:
  uuid id_;
};

} // namespace velta
