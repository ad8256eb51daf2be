#pragma once

// Little-endian byte buffers for the BIFF8 records. Every multi-byte field of the
// format is little-endian whatever the machine, so the writer and the reader
// place each byte themselves instead of copying host integers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zetrin::workbook {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(Bytes& out) : out_(&out) {}

  ByteWriter& U8(std::uint8_t v) {
    buf().push_back(v);
    return *this;
  }
  ByteWriter& U16(std::uint16_t v) {
    buf().push_back(static_cast<std::uint8_t>(v));
    buf().push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  ByteWriter& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf().push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  ByteWriter& F64(double v) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) buf().push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  ByteWriter& Raw(const std::uint8_t* p, std::size_t n) {
    buf().insert(buf().end(), p, p + n);
    return *this;
  }
  ByteWriter& Raw(const Bytes& b) { return Raw(b.data(), b.size()); }
  ByteWriter& Zeros(std::size_t n) {
    buf().insert(buf().end(), n, 0);
    return *this;
  }

  Bytes& buf() { return out_ ? *out_ : own_; }
  Bytes Take() { return std::move(buf()); }

 private:
  Bytes own_;
  Bytes* out_ = nullptr;
};

// Reads fields of one record's data. Reading past the end yields zeros and marks
// the reader failed, so a short record from a damaged file is noticed once, at
// the end, instead of at every field.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  explicit ByteReader(const Bytes& b) : ByteReader(b.data(), b.size()) {}

  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return p_[pos_++];
  }
  std::uint16_t U16() {
    if (!Need(2)) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  double F64() {
    if (!Need(8)) return 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  void Skip(std::size_t n) {
    if (Need(n)) pos_ += n;
  }
  std::size_t Pos() const { return pos_; }
  std::size_t Left() const { return n_ - pos_; }
  bool Failed() const { return failed_; }

 private:
  bool Need(std::size_t k) {
    if (n_ - pos_ < k) {
      failed_ = true;
      pos_ = n_;
      return false;
    }
    return true;
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

inline void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t GetU16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t GetU32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace zetrin::workbook
