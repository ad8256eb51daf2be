#include "ProfileNames.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ProfileCodec.h"

namespace zetrin::profile {

namespace {

constexpr std::uint64_t Mix(std::uint64_t x) {
  x *= 0xBF58476D1CE4E5B9ull;
  return x ^ (x >> 31);
}

std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}
std::uint64_t Load32(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

}  // namespace

std::size_t HashBytes(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t h = Mix(0x9E3779B97F4A7C15ull ^ size);
  if (size > 8) {
    const unsigned char* const last = p + size - 8;
    for (; p < last; p += 8) h = Mix(h ^ Load64(p));
    // The last eight bytes, overlapping the word before when size is no multiple of 8.
    h = Mix(h ^ Load64(last));
  } else if (size >= 4) {
    h = Mix(h ^ (Load32(p) | Load32(p + size - 4) << 32));
  } else if (size > 0) {
    h = Mix(h ^ (p[0] | static_cast<std::uint64_t>(p[size / 2]) << 8 | static_cast<std::uint64_t>(p[size - 1]) << 16));
  }
  return static_cast<std::size_t>(h ^ (h >> 29));
}

void NameMap::insert(QByteArrayView name, qsizetype value) {
  if ((count_ + 1) * 2 > static_cast<qsizetype>(slots_.size())) Grow(count_ + 1);
  const std::size_t hash = HashName(name);
  Slot& slot = Probe(name, hash);
  if (slot.value < 0) {
    slot.name = name.data();
    slot.size = static_cast<std::uint32_t>(name.size());
    slot.hash = hash;
    ++count_;
  }
  slot.value = static_cast<std::int32_t>(value);
}

NameMap::Slot& NameMap::Probe(QByteArrayView name, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.value < 0 || (slot.hash == hash && SameName(slot.Name(), name))) return slot;
  }
}

void NameMap::Grow(qsizetype at_least) {
  std::size_t capacity = 16;
  while (capacity < static_cast<std::size_t>(at_least) * 2) capacity *= 2;
  capacity = std::max(capacity, slots_.size() * 2);
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  for (Slot& slot : old)
    if (slot.value >= 0) Probe(slot.Name(), slot.hash) = slot;
}

namespace {

std::size_t HashText(const QString& text) {
  return HashBytes(text.constData(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

// Plain equality of the UTF-16 units: the names are short, and the general
// comparison costs more than the look-up it serves.
bool SameText(const QString& a, const QString& b) {
  return a.size() == b.size() &&
         SameBytes(a.constData(), b.constData(), static_cast<std::size_t>(a.size()) * sizeof(QChar));
}

// Folds name into out, which is resized to fit.
void Fold(const QString& name, std::string& out) {
  qsizetype begin = 0, end = name.size();
  while (begin < end && (name[begin] == u' ' || name[begin] == u'\t')) ++begin;
  while (end > begin && (name[end - 1] == u' ' || name[end - 1] == u'\t')) --end;
  out.resize(static_cast<std::size_t>(end - begin) * 2);
  char* const first = out.data();
  char* const last =
      EncodeName(QStringView(name).sliced(begin, end - begin), /*line_safe=*/true, /*fold=*/true, first);
  out.resize(static_cast<std::size_t>(last - first));
}

// The names folded so far on this thread. Entries are never removed or moved,
// so the views handed out stay valid.
class QueryMemo {
 public:
  static constexpr std::size_t kMostNames = 8192;

  const FoldedQuery* Find(const QString& name, std::size_t text_hash) const {
    if (index_.empty()) return nullptr;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = text_hash & mask;; i = (i + 1) & mask) {
      const Entry* e = index_[i];
      if (!e) return nullptr;
      if (e->text_hash == text_hash && SameText(e->name, name)) return &e->query;
    }
  }
  bool Full() const { return entries_.size() >= kMostNames; }
  const FoldedQuery& Add(const QString& name, std::size_t text_hash) {
    if ((entries_.size() + 1) * 2 > index_.size()) Reindex();
    Entry& e = *entries_.emplace_back(std::make_unique<Entry>());
    // A copy of its own: the caller's text may be a view of memory that changes.
    e.name = QString(name.constData(), name.size());
    e.text_hash = text_hash;
    Fold(name, e.folded);
    e.query = {QByteArrayView(e.folded.data(), static_cast<qsizetype>(e.folded.size())),
               HashBytes(e.folded.data(), e.folded.size())};
    Place(&e);
    return e.query;
  }

 private:
  struct Entry {
    QString name;
    std::size_t text_hash = 0;
    std::string folded;
    FoldedQuery query;
  };
  void Place(const Entry* e) {
    const std::size_t mask = index_.size() - 1;
    std::size_t i = e->text_hash & mask;
    while (index_[i]) i = (i + 1) & mask;
    index_[i] = e;
  }
  void Reindex() {
    index_.assign(std::max<std::size_t>(64, index_.size() * 2), nullptr);
    for (const auto& e : entries_) Place(e.get());
  }
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<const Entry*> index_;  // a power of two in size, at most half full
};

}  // namespace

FoldedQuery FoldQuery(const QString& name, int slot) {
  thread_local QueryMemo memo;
  // Loaders ask for one section many times in a row.
  thread_local struct {
    QString name;
    const FoldedQuery* query = nullptr;
  } last_section;
  if (slot == 0 && last_section.query && SameText(name, last_section.name)) return *last_section.query;
  const std::size_t text_hash = HashText(name);
  const FoldedQuery* known = memo.Find(name, text_hash);
  if (!known && !memo.Full()) known = &memo.Add(name, text_hash);
  if (known) {
    if (slot == 0) last_section = {name, known};
    return *known;
  }
  thread_local std::string scratch[2];
  std::string& out = scratch[slot];
  Fold(name, out);
  return {QByteArrayView(out.data(), static_cast<qsizetype>(out.size())), HashBytes(out.data(), out.size())};
}

}  // namespace zetrin::profile
