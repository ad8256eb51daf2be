#include "Biff8Workbook.h"

#include <limits>
#include <map>

namespace zetrin::workbook {

std::optional<WorkbookImage> ParseWorkbookStream(const Bytes& stream, ReadFault* fault) {
  auto fail = [fault](ReadFault f) -> std::optional<WorkbookImage> {
    if (fault) *fault = f;
    return std::nullopt;
  };
  // The first record tells a BIFF8 workbook from anything else.
  if (stream.size() < 8 || GetU16(stream, 0) != sid::kBof || GetU16(stream, 2) < 4 || GetU16(stream, 4) != kBiff8Version ||
      GetU16(stream, 6) != kBofGlobals)
    return fail(ReadFault::kNotBiff8);

  // Walk the records once, noting where each substream begins.
  struct Span {
    std::size_t position;
    std::vector<Record> records;
  };
  std::vector<Span> spans;
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const std::uint16_t sid = GetU16(stream, pos);
    if (sid != sid::kBof) break;  // padding or junk after the last substream
    Span span{pos, {}};
    int depth = 0;
    bool closed = false;
    while (pos + 4 <= stream.size()) {
      const std::uint16_t s = GetU16(stream, pos);
      const std::uint16_t len = GetU16(stream, pos + 2);
      if (pos + 4 + len > stream.size()) return fail(ReadFault::kDamaged);
      span.records.push_back({s, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                       stream.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len))});
      pos += 4 + len;
      if (s == sid::kBof) ++depth;
      if (s == sid::kEof && --depth == 0) {
        closed = true;
        break;
      }
    }
    if (!closed) return fail(ReadFault::kDamaged);
    spans.push_back(std::move(span));
  }
  if (spans.empty()) return fail(ReadFault::kDamaged);

  ReadFault globals_fault = ReadFault::kDamaged;
  std::optional<Globals> globals = Globals::Parse(std::move(spans[0].records), &globals_fault);
  if (!globals) return fail(globals_fault);

  WorkbookImage image{std::move(*globals), {}};
  std::map<std::size_t, std::size_t> by_position;
  for (std::size_t k = 1; k < spans.size(); ++k) by_position[spans[k].position] = k;
  std::vector<bool> used(spans.size(), false);
  for (const SheetEntry& e : image.globals.Sheets()) {
    auto it = by_position.find(e.position);
    if (it == by_position.end() || used[it->second]) return fail(ReadFault::kDamaged);
    used[it->second] = true;
    std::vector<Record>& records = spans[it->second].records;
    if (records.empty()) return fail(ReadFault::kDamaged);
    ByteReader bof(records.front().data);
    bof.U16();
    const std::uint16_t type = bof.U16();
    Substream sub;
    if (type == kBofWorksheet || type == kBofMacroSheet) {
      sub.sheet = Sheet::Parse(std::move(records));
      if (!sub.sheet) return fail(ReadFault::kDamaged);
    } else {
      sub.raw = std::move(records);
    }
    image.sheets.push_back(std::move(sub));
  }
  // A substream that no sheet points at would be lost on output.
  for (std::size_t k = 1; k < spans.size(); ++k) {
    if (!used[k]) return fail(ReadFault::kDamaged);
  }
  return image;
}

int WorkbookImage::FindWorksheet(const std::u16string& name) const {
  const auto& entries = globals.Sheets();
  for (std::size_t i = 0; i < entries.size() && i < sheets.size(); ++i) {
    if (entries[i].name == name && sheets[i].sheet && entries[i].type == 0) return static_cast<int>(i);
  }
  return -1;
}

void WorkbookImage::SetActiveSheet(int index) {
  globals.SetActiveSheet(static_cast<std::uint16_t>(index));
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const bool active = static_cast<int>(i) == index;
    if (sheets[i].sheet) {
      sheets[i].sheet->SetView(active);
      continue;
    }
    // Other sheets keep their window record; only the selection flags change.
    int depth = 0;
    for (Record& r : sheets[i].raw) {
      if (r.sid == sid::kBof) ++depth;
      if (depth == 1 && r.sid == sid::kWindow2 && r.data.size() >= 2) {
        const std::uint16_t flags = GetU16(r.data, 0);
        PutU16(r.data, 0, static_cast<std::uint16_t>(flags & ~(kWindow2Selected | kWindow2Active)));
      }
      if (r.sid == sid::kEof) --depth;
    }
  }
}

void CompactStrings(WorkbookImage& image) {
  std::vector<SstString> old = image.globals.TakeStrings();
  constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> remap(old.size(), kUnused);
  std::vector<SstString> kept;
  // Renumber in the order of the old table, so that a file that is written
  // again without changes keeps its table as it was.
  std::vector<bool> used(old.size(), false);
  for (Substream& sub : image.sheets) {
    if (!sub.sheet) continue;
    for (auto& [row, r] : sub.sheet->Rows()) {
      for (Cell& c : r.cells) {
        if (auto i = c.SstIndex()) {
          if (*i < old.size()) used[*i] = true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!used[i]) continue;
    remap[i] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(std::move(old[i]));
  }
  for (Substream& sub : image.sheets) {
    if (!sub.sheet) continue;
    for (auto& [row, r] : sub.sheet->Rows()) {
      for (Cell& c : r.cells) {
        auto i = c.SstIndex();
        if (!i) continue;
        if (*i < old.size()) {
          c.SetSstIndex(remap[*i]);
        } else {
          // A reference past the table's end: an empty string, as readers show it.
          if (kept.empty() || !kept.back().text.empty() || !kept.back().runs.empty()) kept.push_back({});
          c.SetSstIndex(static_cast<std::uint32_t>(kept.size() - 1));
        }
      }
    }
  }
  image.globals.ReplaceStrings(std::move(kept));
}

Bytes SerializeWorkbookStream(const WorkbookImage& image) {
  Bytes stream;
  stream.reserve(1 << 16);
  std::uint32_t string_uses = 0;
  for (const Substream& sub : image.sheets) {
    if (!sub.sheet) continue;
    for (const auto& [row, r] : sub.sheet->Rows()) {
      for (const Cell& c : r.cells) string_uses += c.sid == sid::kLabelSst ? 1 : 0;
    }
  }
  std::vector<std::size_t> position_fields;
  image.globals.Serialize(stream, string_uses, &position_fields);
  for (std::size_t i = 0; i < image.sheets.size(); ++i) {
    if (i < position_fields.size()) PutU32(stream, position_fields[i], static_cast<std::uint32_t>(stream.size()));
    const Substream& sub = image.sheets[i];
    if (sub.sheet) {
      sub.sheet->Serialize(stream);
    } else {
      for (const Record& r : sub.raw) AppendRecord(stream, r);
    }
  }
  return stream;
}

}  // namespace zetrin::workbook
