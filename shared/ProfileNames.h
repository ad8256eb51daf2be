#pragma once

// How the profile image finds names: a hash of a name's bytes, the map from a
// folded name to its line or section, and the folded form of a name a caller
// asks for. A full load asks for ~1,700 names, so each of these is on the hot path.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zetrin::profile {

// Eight bytes at a time; names are short and come from a local file.
std::size_t HashBytes(const void* data, std::size_t size);
inline std::size_t HashName(QByteArrayView name) {
  return HashBytes(name.data(), static_cast<std::size_t>(name.size()));
}
// Equality of two names' bytes, a word at a time; cheaper than a call to memcmp
// for names of a few bytes.
inline bool SameBytes(const void* a, const void* b, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  const auto word = [](const unsigned char* at, std::size_t n) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, n);
    return w;
  };
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8)
      if (word(p + i, 8) != word(q + i, 8)) return false;
    return word(p + size - 8, 8) == word(q + size - 8, 8);
  }
  if (size >= 4) return word(p, 4) == word(q, 4) && word(p + size - 4, 4) == word(q + size - 4, 4);
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != q[i]) return false;
  return true;
}
inline bool SameName(QByteArrayView a, QByteArrayView b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), static_cast<std::size_t>(a.size()));
}

// Folded name -> index, open addressing with linear probing. A full load fills
// a map per section and then asks each about once per key, so inserting and
// finding must be cheap. The map holds views of the names, which live in the
// lines and sections it indexes; every edit that removes or renames one of those
// rebuilds the map, so entries are never removed one by one.
class NameMap {
 public:
  void clear() {
    slots_.clear();
    count_ = 0;
  }
  void reserve(qsizetype n) {
    if (n * 2 > static_cast<qsizetype>(slots_.size())) Grow(n);
  }
  qsizetype size() const { return count_; }
  // Sets the value of name, adding it when missing.
  void insert(QByteArrayView name, qsizetype value);
  // The value of name, or -1; hash is HashName(name).
  qsizetype find(QByteArrayView name, std::size_t hash) const {
    if (slots_.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.value < 0) return -1;
      if (slot.hash == hash && SameName(slot.Name(), name)) return slot.value;
    }
  }
  qsizetype find(QByteArrayView name) const { return find(name, HashName(name)); }
  bool contains(QByteArrayView name) const { return find(name) >= 0; }

 private:
  struct Slot {
    const char* name = nullptr;
    std::uint32_t size = 0;
    std::int32_t value = -1;  // -1: empty
    std::size_t hash = 0;
    QByteArrayView Name() const { return QByteArrayView(name, size); }
  };
  Slot& Probe(QByteArrayView name, std::size_t hash);
  void Grow(qsizetype at_least);

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  qsizetype count_ = 0;
};

// The folded CP932 form of a name asked for (blanks around it trimmed, ASCII
// letters in lower case, line breaks as spaces) and its hash.
struct FoldedQuery {
  QByteArrayView name;
  std::size_t hash = 0;
};
// The loaders ask for the same few thousand names at every load, so each thread
// folds a name once and remembers it (up to a bound, past which names are folded
// anew into a buffer per slot). The view holds until the next call for the same
// slot on this thread; callers look up a section with slot 0 and a key with 1.
FoldedQuery FoldQuery(const QString& name, int slot);

}  // namespace zetrin::profile
