#include "Biff8Globals.h"

#include <algorithm>

namespace zetrin::workbook {

namespace {

constexpr std::size_t kMaxXfCount = 4050;  // the most cell and style formats a workbook may hold
constexpr std::uint16_t kFirstCustomFormat = 164;

std::string Key(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Reads across an SST record and its CONTINUE records. Characters that run on
// into the next record start there with a fresh option byte that may switch
// between 8-bit and 16-bit characters; everything else runs on unmarked.
class SegmentReader {
 public:
  explicit SegmentReader(std::vector<const Bytes*> segments) : segs_(std::move(segments)) {}

  bool Failed() const { return failed_; }
  bool AtEnd() {
    Settle();
    return seg_ >= segs_.size();
  }
  std::uint8_t U8() {
    Settle();
    if (seg_ >= segs_.size()) {
      failed_ = true;
      return 0;
    }
    return (*segs_[seg_])[pos_++];
  }
  std::uint16_t U16() {
    const std::uint16_t lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  void Raw(std::size_t n, Bytes& out) {
    while (n > 0 && !failed_) {
      Settle();
      if (seg_ >= segs_.size()) {
        failed_ = true;
        return;
      }
      const Bytes& s = *segs_[seg_];
      const std::size_t take = std::min(n, s.size() - pos_);
      out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(pos_),
                 s.begin() + static_cast<std::ptrdiff_t>(pos_ + take));
      pos_ += take;
      n -= take;
    }
  }
  // Characters: a record boundary inside them brings a new option byte.
  void Chars(std::size_t count, bool high_byte, std::u16string& out) {
    out.reserve(count);
    for (std::size_t i = 0; i < count && !failed_; ++i) {
      if (seg_ < segs_.size() && pos_ == segs_[seg_]->size()) {
        ++seg_;
        pos_ = 0;
        if (seg_ >= segs_.size()) {
          failed_ = true;
          return;
        }
        high_byte = (U8() & 0x01) != 0;
      }
      out.push_back(high_byte ? static_cast<char16_t>(U16()) : static_cast<char16_t>(U8()));
    }
  }

 private:
  void Settle() {
    while (seg_ < segs_.size() && pos_ == segs_[seg_]->size()) {
      ++seg_;
      pos_ = 0;
    }
  }
  std::vector<const Bytes*> segs_;
  std::size_t seg_ = 0;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

bool ReadSst(const std::vector<const Bytes*>& segments, std::vector<SstString>& out) {
  SegmentReader r(segments);
  r.U32();  // total uses: recomputed on output
  const std::uint32_t unique = r.U32();
  if (r.Failed()) return false;
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (r.AtEnd()) break;  // some writers overstate the count
    SstString s;
    const std::uint16_t cch = r.U16();
    const std::uint8_t flags = r.U8();
    const std::uint16_t runs = (flags & 0x08) ? r.U16() : 0;
    const std::uint32_t ext = (flags & 0x04) ? r.U32() : 0;
    r.Chars(cch, (flags & 0x01) != 0, s.text);
    r.Raw(std::size_t{runs} * 4, s.runs);
    r.Raw(ext, s.ext);
    if (r.Failed()) return false;
    out.push_back(std::move(s));
  }
  return true;
}

// Lays the string table out over SST and CONTINUE records and notes where every
// bucket of the index starts.
class SstWriter {
 public:
  explicit SstWriter(std::size_t per_bucket) : per_bucket_(per_bucket) {}

  void Write(const std::vector<SstString>& strings, std::uint32_t uses) {
    ByteWriter(Current()).U32(uses).U32(static_cast<std::uint32_t>(strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const SstString& s = strings[i];
      const bool eight_bit =
          std::all_of(s.text.begin(), s.text.end(), [](char16_t c) { return c < 0x100; });
      const std::size_t char_size = eight_bit ? 1 : 2;
      const std::size_t header = 3 + (s.runs.empty() ? 0 : 2) + (s.ext.empty() ? 0 : 4);
      if (Room() < header + (s.text.empty() ? 0 : char_size)) NewRecord();
      if (i % per_bucket_ == 0) buckets_.push_back({records_.size() - 1, Current().size()});
      std::uint8_t flags = eight_bit ? 0x00 : 0x01;
      if (!s.ext.empty()) flags |= 0x04;
      if (!s.runs.empty()) flags |= 0x08;
      ByteWriter w(Current());
      w.U16(static_cast<std::uint16_t>(s.text.size())).U8(flags);
      if (!s.runs.empty()) w.U16(static_cast<std::uint16_t>(s.runs.size() / 4));
      if (!s.ext.empty()) w.U32(static_cast<std::uint32_t>(s.ext.size()));
      for (char16_t c : s.text) {
        if (Room() < char_size) {
          NewRecord();
          Current().push_back(eight_bit ? 0x00 : 0x01);
        }
        ByteWriter cw(Current());
        if (eight_bit) {
          cw.U8(static_cast<std::uint8_t>(c));
        } else {
          cw.U16(static_cast<std::uint16_t>(c));
        }
      }
      for (std::size_t k = 0; k + 4 <= s.runs.size(); k += 4) {
        if (Room() < 4) NewRecord();
        Current().insert(Current().end(), s.runs.begin() + static_cast<std::ptrdiff_t>(k),
                         s.runs.begin() + static_cast<std::ptrdiff_t>(k + 4));
      }
      std::size_t done = 0;
      while (done < s.ext.size()) {
        if (Room() == 0) NewRecord();
        const std::size_t take = std::min(Room(), s.ext.size() - done);
        Current().insert(Current().end(), s.ext.begin() + static_cast<std::ptrdiff_t>(done),
                         s.ext.begin() + static_cast<std::ptrdiff_t>(done + take));
        done += take;
      }
    }
  }

  // Appends the records and the index to the stream.
  void Emit(Bytes& stream) const {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      starts.push_back(stream.size());
      AppendRecord(stream, i == 0 ? sid::kSst : sid::kContinue, records_[i]);
    }
    ByteWriter w;
    w.U16(static_cast<std::uint16_t>(per_bucket_));
    for (const Bucket& b : buckets_) {
      w.U32(static_cast<std::uint32_t>(starts[b.record] + 4 + b.offset));
      w.U16(static_cast<std::uint16_t>(4 + b.offset)).U16(0);
    }
    AppendRecord(stream, sid::kExtSst, w.buf());
  }

 private:
  struct Bucket {
    std::size_t record;
    std::size_t offset;
  };
  Bytes& Current() {
    if (records_.empty()) records_.emplace_back();
    return records_.back();
  }
  std::size_t Room() { return kMaxRecordData - Current().size(); }
  void NewRecord() { records_.emplace_back(); }

  std::size_t per_bucket_;
  std::vector<Bytes> records_;
  std::vector<Bucket> buckets_;
};

}  // namespace

std::u16string ReadUnicodeString(ByteReader& r, bool short_length) {
  const std::size_t n = short_length ? r.U8() : r.U16();
  const std::uint8_t flags = r.U8();
  std::u16string out;
  if (n > r.Left()) return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n && !r.Failed(); ++i)
    out.push_back((flags & 0x01) ? static_cast<char16_t>(r.U16()) : static_cast<char16_t>(r.U8()));
  return r.Failed() ? std::u16string() : out;
}

void AppendRecord(Bytes& stream, std::uint16_t sid, const Bytes& data) {
  ByteWriter w(stream);
  w.U16(sid).U16(static_cast<std::uint16_t>(data.size())).Raw(data);
}

std::optional<Globals> Globals::Parse(std::vector<Record> records, ReadFault* fault) {
  Globals g;
  // The reasons name what was wrong for a reader of the code; the caller only
  // needs to know whether the file was encrypted or damaged.
  ReadFault kind = ReadFault::kDamaged;
  auto fail = [fault, &kind](const char* /*reason*/) -> std::optional<Globals> {
    if (fault) *fault = kind;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    Record& rec = records[i];
    switch (rec.sid) {
      case sid::kFilePass:
        kind = ReadFault::kEncrypted;
        return fail("encrypted");
      case sid::kProtect:
        if (rec.data.size() >= 2 && GetU16(rec.data, 0) != 0) g.protected_ = true;
        g.items_.push_back({Kind::kRaw, std::move(rec)});
        break;
      case sid::kFont:
        if (rec.data.size() < 16) return fail("short FONT");
        g.fonts_.push_back({std::move(rec.data)});
        g.Place(Kind::kFonts);
        break;
      case sid::kFormat: {
        ByteReader r(rec.data);
        const std::uint16_t index = r.U16();
        std::u16string code = ReadUnicodeString(r, false);
        if (r.Failed()) return fail("short FORMAT");
        g.formats_.emplace_back(index, std::move(code));
        g.Place(Kind::kFormats);
        break;
      }
      case sid::kXf: {
        if (rec.data.size() != 20) return fail("XF of the wrong size");
        XfData xf;
        std::copy(rec.data.begin(), rec.data.end(), xf.raw.begin());
        g.xfs_.push_back(xf);
        g.Place(Kind::kXfs);
        break;
      }
      case sid::kBoundSheet: {
        ByteReader r(rec.data);
        SheetEntry e;
        e.position = r.U32();
        e.state = r.U8();
        e.type = r.U8();
        e.name = ReadUnicodeString(r, true);
        if (r.Failed()) return fail("short BOUNDSHEET");
        g.sheets_.push_back(std::move(e));
        g.Place(Kind::kSheets);
        break;
      }
      case sid::kSst: {
        std::vector<const Bytes*> segments{&rec.data};
        while (i + 1 < records.size() && records[i + 1].sid == sid::kContinue) segments.push_back(&records[++i].data);
        if (!g.strings_.empty() || !ReadSst(segments, g.strings_)) return fail("damaged SST");
        g.Place(Kind::kSst);
        break;
      }
      case sid::kExtSst:
        break;  // rebuilt with the string table
      default:
        g.items_.push_back({Kind::kRaw, std::move(rec)});
    }
  }
  if (g.items_.empty() || g.items_.back().record.sid != sid::kEof) return fail("globals without EOF");
  if (g.fonts_.empty() || g.xfs_.empty()) return fail("no fonts or formats");
  if (g.sheets_.empty()) return fail("no sheets");
  auto has = [&g](Kind k) {
    return std::any_of(g.items_.begin(), g.items_.end(), [k](const Item& it) { return it.kind == k; });
  };
  if (!has(Kind::kFormats)) {
    auto at = std::find_if(g.items_.begin(), g.items_.end(), [](const Item& it) { return it.kind == Kind::kXfs; });
    g.items_.insert(at, Item{Kind::kFormats, {}});
  }
  if (!has(Kind::kSst)) g.items_.insert(g.items_.end() - 1, Item{Kind::kSst, {}});
  return g;
}

void Globals::Place(Kind kind) {
  for (const Item& it : items_) {
    if (it.kind == kind) return;
  }
  items_.push_back({kind, {}});
}

void Globals::Serialize(Bytes& stream, std::uint32_t string_uses, std::vector<std::size_t>* position_fields) const {
  position_fields->clear();
  for (const Item& it : items_) {
    switch (it.kind) {
      case Kind::kRaw:
        AppendRecord(stream, it.record);
        break;
      case Kind::kFonts:
        for (const FontData& f : fonts_) AppendRecord(stream, sid::kFont, f.raw);
        break;
      case Kind::kFormats:
        for (const auto& [index, code] : formats_) AppendRecord(stream, Format(index, code));
        break;
      case Kind::kXfs:
        for (const XfData& xf : xfs_) AppendRecord(stream, Xf(xf));
        break;
      case Kind::kSheets:
        for (const SheetEntry& e : sheets_) {
          Record r = BoundSheet(0, e.name);
          r.data[4] = e.state;
          r.data[5] = e.type;
          position_fields->push_back(stream.size() + 4);
          AppendRecord(stream, r);
        }
        break;
      case Kind::kSst: {
        // Excel's own rule: at least 8 strings per bucket, at most 128 buckets.
        std::size_t per_bucket = std::max<std::size_t>(8, strings_.size() / 128 + 1);
        SstWriter w(per_bucket);
        w.Write(strings_, string_uses);
        w.Emit(stream);
        break;
      }
    }
  }
}

void Globals::SetActiveSheet(std::uint16_t index) {
  bool found = false;
  for (Item& it : items_) {
    if (it.kind != Kind::kRaw || it.record.sid != sid::kWindow1 || it.record.data.size() < 18) continue;
    Bytes& d = it.record.data;
    PutU16(d, 10, index);
    if (GetU16(d, 12) > index) PutU16(d, 12, index);
    PutU16(d, 14, 1);
    found = true;
  }
  if (!found) {
    auto at = std::find_if(items_.begin(), items_.end(), [](const Item& it) { return it.kind == Kind::kFonts; });
    items_.insert(at, Item{Kind::kRaw, Window1(index)});
  }
}

const XfData& Globals::XfAt(std::uint16_t index) const {
  return index < xfs_.size() ? xfs_[index] : xfs_[std::min<std::size_t>(15, xfs_.size() - 1)];
}

std::uint16_t Globals::AddXf(const XfData& xf) {
  if (xf_lookup_.empty()) {
    for (std::size_t i = xfs_.size(); i-- > 0;)
      xf_lookup_[Key(xfs_[i].raw.data(), xfs_[i].raw.size())] = static_cast<std::uint16_t>(i);
  }
  const std::string key = Key(xf.raw.data(), xf.raw.size());
  if (auto it = xf_lookup_.find(key); it != xf_lookup_.end()) return it->second;
  if (xfs_.size() >= kMaxXfCount) return 0xFFFF;
  xfs_.push_back(xf);
  const auto index = static_cast<std::uint16_t>(xfs_.size() - 1);
  xf_lookup_.emplace(key, index);
  return index;
}

FontData Globals::FontAt(std::uint16_t ifnt) const {
  const std::size_t i = ifnt >= 4 ? ifnt - 1u : ifnt;
  return i < fonts_.size() ? fonts_[i] : fonts_[0];
}

std::uint16_t Globals::AddFont(const FontData& font) {
  auto ifnt = [](std::size_t i) { return static_cast<std::uint16_t>(i >= 4 ? i + 1 : i); };
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i] == font) return ifnt(i);
  }
  fonts_.push_back(font);
  return ifnt(fonts_.size() - 1);
}

std::uint16_t Globals::FormatIndex(const std::u16string& code) {
  std::uint16_t next = kFirstCustomFormat;
  for (const auto& [index, c] : formats_) {
    if (c == code) return index;
    if (index >= next) next = static_cast<std::uint16_t>(index + 1);
  }
  formats_.emplace_back(next, code);
  return next;
}

void Globals::IndexStrings() {
  for (; indexed_strings_ < strings_.size(); ++indexed_strings_) {
    const SstString& s = strings_[indexed_strings_];
    if (s.runs.empty() && s.ext.empty())
      string_lookup_.emplace(s.text, static_cast<std::uint32_t>(indexed_strings_));
  }
}

void Globals::ReplaceStrings(std::vector<SstString> strings) {
  strings_ = std::move(strings);
  string_lookup_.clear();
  indexed_strings_ = 0;
}

std::uint32_t Globals::InternString(const std::u16string& text) {
  IndexStrings();
  if (auto it = string_lookup_.find(text); it != string_lookup_.end()) return it->second;
  strings_.push_back({text, {}, {}});
  IndexStrings();
  return static_cast<std::uint32_t>(strings_.size() - 1);
}

}  // namespace zetrin::workbook
