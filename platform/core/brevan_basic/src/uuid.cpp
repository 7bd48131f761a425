/*
 * Makes and reads version-4 identifiers. New ones take random bytes from an engine kept for each
 * thread, with the version and variant bits set. The parser reads the 36-character dashed form in
 * either case, and the printer writes lowercase text that the parser reads back.
 */
#include <velta/basic/uuid.h>

#include <random>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

std::array<std::uint8_t, 16> random_bytes() {
  // Seeded once per thread, so threads draw numbers independently without locking.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::array<std::uint8_t, 16> bytes;
  for (unsigned i = 0; i < 2; ++i) {
    const std::uint64_t word = engine();
    for (unsigned b = 0; b < 8; ++b) {
      // Each 64-bit word fills eight bytes, lowest byte first.
      bytes[8 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
  }
  // The high nibble of byte 6 becomes 4, and the top two bits of byte 8 become 10.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
  return bytes;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

uuid::uuid() : bytes_(random_bytes()) {}

uuid::uuid(std::string_view text) : bytes_{} {
  unsigned byte = 0;
  bool high = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Dashes are accepted only at these offsets; anywhere else hex_value rejects them.
    if (c == '-' && (i == 8 || i == 13 || i == 18 || i == 23)) {
      continue;
    }
    const int value = hex_value(c);
    if (value < 0 || byte >= 16) {
      throw BrevanDataException("[uuid] Malformed identifier '", text, "'.");
    }
    if (high) {
      bytes_[byte] = static_cast<std::uint8_t>(value << 4);
    } else {
      // Two digits make each byte, high nibble first, so "a5" gives 0xa5.
      bytes_[byte++] |= static_cast<std::uint8_t>(value);
    }
    high = !high;
  }
  // Requires exactly 32 digits in 36 characters, so all four dashes must be present. The version
  // bits are not checked.
  if (byte != 16 || text.size() != 36) {
    throw BrevanDataException("[uuid] Malformed identifier '", text, "'.");
  }
}

std::string uuid::string() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (unsigned i = 0; i < 16; ++i) {
    // Dashes placed before bytes 4, 6, 8 and 10 land at text offsets 8, 13, 18 and 23, the offsets
    // the parser accepts.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text.push_back('-');
    }
    text.push_back(digits[bytes_[i] >> 4]);
    text.push_back(digits[bytes_[i] & 0x0F]);
  }
  return text;
}

} // namespace velta
