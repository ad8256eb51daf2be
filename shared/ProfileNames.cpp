#include "ProfileNames.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ProfileCodec.h"

namespace zetrin::profile {

namespace {

// One word into the running hash.
constexpr std::uint64_t Mix(std::uint64_t x) {
  x *= 0xBF58476D1CE4E5B9ull;
  return x ^ (x >> 31);
}
// The end: every input bit reaches the low bits, which pick the slot.
constexpr std::uint64_t Finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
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
  return static_cast<std::size_t>(Finish(h));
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

// Whether the text has a block of its own (not a literal or a view of memory
// someone else owns).
bool HasOwnBlock(const QString& text) { return const_cast<QString&>(text).data_ptr().d_ptr() != nullptr; }

// The names folded so far on this thread. Entries are never removed or moved,
// so the views handed out stay valid.
//
// A name is found by its text, and again by its block: an entry keeps a copy of
// the first QString with a block of its own that asked for it. While that copy
// lives the block cannot be freed, and a shared block is never written (a change
// detaches the string that makes it), so the same block and size mean the same
// text. Loaders keep their key names for the life of the program, so their look-
// ups take the cheap way after the first.
class QueryMemo {
 public:
  static constexpr std::size_t kMostNames = 8192;

  const FoldedQuery* FindBlock(const QString& name) const {
    if (by_block_.empty()) return nullptr;
    const std::size_t mask = by_block_.size() - 1;
    for (std::size_t i = BlockHash(name.constData()) & mask;; i = (i + 1) & mask) {
      const Entry* e = by_block_[i];
      if (!e) return nullptr;
      if (e->held.constData() == name.constData() && e->held.size() == name.size()) return &e->query;
    }
  }
  const FoldedQuery* Find(const QString& name) {
    const std::size_t text_hash = HashText(name);
    Entry* found = nullptr;
    if (!by_text_.empty()) {
      const std::size_t mask = by_text_.size() - 1;
      for (std::size_t i = text_hash & mask; by_text_[i]; i = (i + 1) & mask) {
        Entry* e = by_text_[i];
        if (e->text_hash == text_hash && SameText(e->name, name)) {
          found = e;
          break;
        }
      }
    }
    if (!found) {
      if (entries_.size() >= kMostNames) return nullptr;
      found = &Add(name, text_hash);
    }
    if (found->held.isNull() && HasOwnBlock(name)) {
      found->held = name;
      if ((held_ + 1) * 2 > by_block_.size()) Reindex(by_block_, true);
      Place(by_block_, found, true);
      ++held_;
    }
    return &found->query;
  }

 private:
  struct Entry {
    QString name;  // a copy of its own: the caller's text may be a view of memory that changes
    QString held;  // see above
    std::size_t text_hash = 0;
    std::string folded;
    FoldedQuery query;
  };
  static std::size_t BlockHash(const QChar* data) {
    return static_cast<std::size_t>(Finish(reinterpret_cast<std::uintptr_t>(data)));
  }
  Entry& Add(const QString& name, std::size_t text_hash) {
    if ((entries_.size() + 1) * 2 > by_text_.size()) Reindex(by_text_, false);
    Entry& e = *entries_.emplace_back(std::make_unique<Entry>());
    e.name = QString(name.constData(), name.size());
    e.text_hash = text_hash;
    Fold(name, e.folded);
    e.query = {QByteArrayView(e.folded.data(), static_cast<qsizetype>(e.folded.size())),
               HashBytes(e.folded.data(), e.folded.size())};
    Place(by_text_, &e, false);
    return e;
  }
  static void Place(std::vector<Entry*>& index, Entry* e, bool by_block) {
    const std::size_t mask = index.size() - 1;
    std::size_t i = (by_block ? BlockHash(e->held.constData()) : e->text_hash) & mask;
    while (index[i]) i = (i + 1) & mask;
    index[i] = e;
  }
  void Reindex(std::vector<Entry*>& index, bool by_block) {
    index.assign(std::max<std::size_t>(64, index.size() * 2), nullptr);
    for (const auto& e : entries_)
      if (!by_block || !e->held.isNull()) Place(index, e.get(), by_block);
  }
  std::vector<std::unique_ptr<Entry>> entries_;
  // Both a power of two in size, at most half full.
  std::vector<Entry*> by_text_;
  std::vector<Entry*> by_block_;
  std::size_t held_ = 0;
};

}  // namespace

FoldedQuery FoldQuery(const QString& name, int slot) {
  // One object, so that a call reaches the thread's state once.
  thread_local struct {
    QueryMemo memo;
    // Loaders ask for one section, a constant without a block of its own, many
    // times in a row.
    QString last_section;
    const FoldedQuery* last_query = nullptr;
    std::string scratch[2];
  } state;
  if (slot == 0 && state.last_query && SameText(name, state.last_section)) return *state.last_query;
  if (const FoldedQuery* known = state.memo.FindBlock(name)) return *known;
  if (const FoldedQuery* known = state.memo.Find(name)) {
    if (slot == 0) {
      // A text without a block of its own may be a view of memory that changes.
      state.last_section = HasOwnBlock(name) ? name : QString(name.constData(), name.size());
      state.last_query = known;
    }
    return *known;
  }
  std::string& out = state.scratch[slot];
  Fold(name, out);
  return {QByteArrayView(out.data(), static_cast<qsizetype>(out.size())), HashBytes(out.data(), out.size())};
}

}  // namespace zetrin::profile
