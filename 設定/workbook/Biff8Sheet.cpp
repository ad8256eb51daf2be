#include "Biff8Sheet.h"

#include <algorithm>
#include <cstring>

#include "Biff8Globals.h"

namespace zetrin::workbook {

namespace {

constexpr std::uint16_t kDefaultXf = 15;
constexpr std::size_t kRowsPerBlock = 32;
constexpr std::size_t kRowRecordSize = 20;  // header and data

bool IsCellRecord(std::uint16_t s) {
  switch (s) {
    case sid::kBlank:
    case sid::kNumber:
    case sid::kRk:
    case sid::kLabelSst:
    case sid::kLabel:
    case sid::kRString:
    case sid::kBoolErr:
    case sid::kFormula:
    case sid::kMulRk:
    case sid::kMulBlank:
      return true;
    default:
      return false;
  }
}

// Records that belong to the formula cell before them.
bool IsAttachedRecord(std::uint16_t s) {
  return s == sid::kString || s == sid::kShrFmla || s == sid::kArray || s == sid::kTable || s == sid::kContinue;
}

double RkValue(std::uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100.0 : v;
}

Cell& PutCell(SheetRow& row, Cell cell) {
  // Cells come in column order when a file is read: append without a search.
  if (row.cells.empty() || row.cells.back().col < cell.col) return row.cells.emplace_back(std::move(cell));
  auto it = std::lower_bound(row.cells.begin(), row.cells.end(), cell.col,
                             [](const Cell& c, std::uint16_t col) { return c.col < col; });
  if (it != row.cells.end() && it->col == cell.col) {
    *it = std::move(cell);  // a later record for the same cell wins
    return *it;
  }
  return *row.cells.insert(it, std::move(cell));
}

}  // namespace

void Cell::SetNumber(double value) {
  sid = sid::kNumber;
  payload.clear();
  ByteWriter(payload).F64(value);
  attached.clear();
}

void Cell::SetSst(std::uint32_t index) {
  sid = sid::kLabelSst;
  payload.clear();
  ByteWriter(payload).U32(index);
  attached.clear();
}

std::optional<double> Cell::NumberValue() const {
  if (sid == sid::kNumber && payload.size() >= 8) return ByteReader(payload).F64();
  if (sid == sid::kRk && payload.size() >= 4) return RkValue(GetU32(payload, 0));
  return std::nullopt;
}


std::optional<Sheet> Sheet::Parse(std::vector<Record> records) {
  if (records.size() < 2 || records.front().sid != sid::kBof || records.back().sid != sid::kEof) return std::nullopt;
  Sheet s;
  std::size_t i = 0;

  // Where the cell table begins: at its first record, or, on a sheet without
  // cells, after DIMENSIONS, so that cells added later come before the drawings
  // and the window settings.
  std::size_t table = records.size();
  int level = 0;  // embedded charts keep cell-like records of their own
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (records[k].sid == sid::kBof) ++level;
    if (level == 1 && (records[k].sid == sid::kRow || IsCellRecord(records[k].sid))) {
      table = k;
      break;
    }
    if (records[k].sid == sid::kEof) --level;
  }
  if (table == records.size()) {
    level = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
      if (records[k].sid == sid::kBof) ++level;
      if (level == 1 && records[k].sid == sid::kDimensions) {
        table = k + 1;
        break;
      }
      if ((level == 1 && records[k].sid == sid::kWindow2) || k + 1 == records.size() ||
          (level == 2 && records[k].sid == sid::kBof)) {
        table = k;
        break;
      }
      if (records[k].sid == sid::kEof) --level;
    }
  }

  bool index_seen = false;
  for (; i < table; ++i) {
    if (records[i].sid == sid::kIndex) {
      if (!index_seen) s.index_at_ = s.head_.size();
      index_seen = true;
      continue;
    }
    if (records[i].sid == sid::kBof && i != 0) return std::nullopt;
    s.head_.push_back(std::move(records[i]));
  }
  if (!index_seen) s.index_at_ = 1;

  // The cell table.
  Cell* last_formula = nullptr;
  for (; i < records.size(); ++i) {
    const Record& rec = records[i];
    if (rec.sid == sid::kDbCell) continue;
    if (rec.sid == sid::kRow) {
      if (rec.data.size() < 16) return std::nullopt;
      SheetRow& row = s.RowAt(GetU16(rec.data, 0));
      if (!row.record) row.record = std::move(records[i]);
      last_formula = nullptr;
      continue;
    }
    if (IsAttachedRecord(rec.sid)) {
      if (!last_formula) break;
      last_formula->attached.push_back(std::move(records[i]));
      continue;
    }
    if (!IsCellRecord(rec.sid)) break;
    if (rec.data.size() < 6) return std::nullopt;
    const std::uint16_t row = GetU16(rec.data, 0);
    const std::uint16_t col = GetU16(rec.data, 2);
    last_formula = nullptr;
    if (rec.sid == sid::kMulBlank || rec.sid == sid::kMulRk) {
      const std::size_t each = rec.sid == sid::kMulBlank ? 2 : 6;
      if ((rec.data.size() - 6) % each != 0) return std::nullopt;
      const std::size_t n = (rec.data.size() - 6) / each;
      if (GetU16(rec.data, rec.data.size() - 2) != col + n - 1 || col + n > 256) return std::nullopt;
      SheetRow& r = s.RowAt(row);
      r.cells.reserve(r.cells.size() + n);
      for (std::size_t k = 0; k < n; ++k) {
        Cell c;
        c.col = static_cast<std::uint16_t>(col + k);
        c.xf = GetU16(rec.data, 4 + k * each);
        if (rec.sid == sid::kMulRk) {
          c.sid = sid::kRk;
          c.payload.assign(rec.data.begin() + static_cast<std::ptrdiff_t>(6 + k * each),
                           rec.data.begin() + static_cast<std::ptrdiff_t>(6 + k * each + 4));
        }
        PutCell(r, std::move(c));
      }
      continue;
    }
    if (col > 255) return std::nullopt;
    Cell c;
    c.col = col;
    c.sid = rec.sid;
    c.xf = GetU16(rec.data, 4);
    c.payload.assign(rec.data.begin() + 6, rec.data.end());
    if ((rec.sid == sid::kLabelSst && c.payload.size() != 4) || (rec.sid == sid::kNumber && c.payload.size() != 8))
      return std::nullopt;
    Cell& placed = PutCell(s.RowAt(row), std::move(c));
    if (rec.sid == sid::kFormula) last_formula = &placed;
  }

  // After the cell table. Embedded charts bring their own BOF..EOF; only the
  // records of the sheet's own level are looked at.
  int depth = 0;
  for (; i < records.size(); ++i) {
    const Record& rec = records[i];
    if (rec.sid == sid::kBof) ++depth;
    if (depth == 0) {
      if (rec.sid == sid::kRow || IsCellRecord(rec.sid) || rec.sid == sid::kDbCell) return std::nullopt;
      if (rec.sid == sid::kMergedCells) {
        ByteReader r(rec.data);
        const std::uint16_t n = r.U16();
        for (std::uint16_t k = 0; k < n && !r.Failed(); ++k) {
          CellRange m;
          m.first_row = r.U16();
          m.last_row = r.U16();
          m.first_col = r.U16();
          m.last_col = r.U16();
          if (!r.Failed()) s.merges_.push_back(m);
        }
        if (std::none_of(s.tail_.begin(), s.tail_.end(), [](const Item& it) { return it.kind == Kind::kMerges; }))
          s.tail_.push_back({Kind::kMerges, {}});
        continue;
      }
      if (rec.sid == sid::kSelection) {
        s.selections_.push_back(std::move(records[i]));
        if (std::none_of(s.tail_.begin(), s.tail_.end(),
                         [](const Item& it) { return it.kind == Kind::kSelections; }))
          s.tail_.push_back({Kind::kSelections, {}});
        continue;
      }
    }
    if (rec.sid == sid::kEof) --depth;
    s.tail_.push_back({Kind::kRaw, std::move(records[i])});
  }
  if (depth != -1 || s.tail_.empty()) return std::nullopt;
  return s;
}

bool Sheet::Protected() const {
  auto locks = [](const Record& r) { return r.sid == sid::kProtect && r.data.size() >= 2 && GetU16(r.data, 0) != 0; };
  if (std::any_of(head_.begin(), head_.end(), locks)) return true;
  int depth = 0;
  for (const Item& it : tail_) {
    if (it.record.sid == sid::kBof) ++depth;
    if (depth == 0 && it.kind == Kind::kRaw && locks(it.record)) return true;
    if (it.record.sid == sid::kEof) --depth;
  }
  return false;
}

Cell* Sheet::Find(std::uint16_t row, std::uint16_t col) {
  return const_cast<Cell*>(static_cast<const Sheet*>(this)->Find(row, col));
}

const Cell* Sheet::Find(std::uint16_t row, std::uint16_t col) const {
  auto r = rows_.find(row);
  if (r == rows_.end()) return nullptr;
  const auto& cells = r->second.cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, std::uint16_t k) { return c.col < k; });
  return it != cells.end() && it->col == col ? &*it : nullptr;
}

Cell& Sheet::Ensure(std::uint16_t row, std::uint16_t col) { return Ensure(rows_[row], col); }

Cell& Sheet::Ensure(SheetRow& r, std::uint16_t col) {
  auto& cells = r.cells;
  if (cells.empty() || cells.back().col < col) {
    Cell c;
    c.col = col;
    c.xf = InheritedXf(r, col);
    return cells.emplace_back(std::move(c));
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, std::uint16_t k) { return c.col < k; });
  if (it != cells.end() && it->col == col) return *it;
  Cell c;
  c.col = col;
  c.xf = InheritedXf(r, col);
  return *cells.insert(it, std::move(c));
}

void Sheet::FormatRun(std::uint16_t row, std::uint16_t first, std::uint16_t last, std::uint16_t xf) {
  SheetRow& r = rows_[row];
  auto& cells = r.cells;
  if (cells.empty() || cells.back().col < first) {
    // Nothing at or after the run yet, as in a new sheet: append it whole.
    cells.reserve(cells.size() + (last - first + 1u));
    for (std::uint32_t c = first; c <= last; ++c) {
      Cell& cell = cells.emplace_back();
      cell.col = static_cast<std::uint16_t>(c);
      cell.xf = xf;
    }
    return;
  }
  for (std::uint32_t c = first; c <= last; ++c) Ensure(r, static_cast<std::uint16_t>(c)).xf = xf;
}

std::uint16_t Sheet::InheritedXf(std::uint16_t row, std::uint16_t col) const {
  static const SheetRow kNoRow;
  auto r = rows_.find(row);
  return InheritedXf(r != rows_.end() ? r->second : kNoRow, col);
}

std::uint16_t Sheet::InheritedXf(const SheetRow& row, std::uint16_t col) const {
  if (row.record) {
    const Bytes& d = row.record->data;
    if (GetU16(d, 12) & 0x0080) return GetU16(d, 14) & 0x0FFF;  // the row has a format of its own
  }
  if (!column_xfs_) {
    // Column formats are asked for once per new cell: look them up in a table.
    column_xfs_.emplace();
    column_xfs_->fill(kDefaultXf);
    for (const ColumnInfo& c : Columns()) {
      for (std::uint32_t k = c.first; k <= c.last && k < column_xfs_->size(); ++k) (*column_xfs_)[k] = c.xf;
    }
  }
  return col < column_xfs_->size() ? (*column_xfs_)[col] : kDefaultXf;
}

std::vector<Sheet::ColumnInfo> Sheet::Columns() const {
  std::vector<ColumnInfo> out;
  for (const Record& r : head_) {
    if (r.sid != 0x007D || r.data.size() < 10) continue;
    out.push_back({GetU16(r.data, 0), GetU16(r.data, 2), GetU16(r.data, 4), GetU16(r.data, 6)});
  }
  return out;
}

void Sheet::SetColumns(std::uint16_t first, std::uint16_t last, std::uint16_t width, std::uint16_t xf) {
  column_xfs_.reset();
  std::vector<Record> kept;
  std::size_t at = head_.size();
  std::vector<Record> head;
  for (std::size_t k = 0; k < head_.size(); ++k) {
    const Record& r = head_[k];
    if (r.sid == 0x007D && r.data.size() >= 12) {
      if (at == head_.size()) at = head.size();
      const std::uint16_t a = GetU16(r.data, 0), b = GetU16(r.data, 2);
      if (b < first || a > last) {
        kept.push_back(r);
      } else {
        // Keep the parts of an overlapping run that lie outside first..last.
        if (a < first) {
          Record left = r;
          PutU16(left.data, 2, static_cast<std::uint16_t>(first - 1));
          kept.push_back(left);
        }
        if (b > last) {
          Record right = r;
          PutU16(right.data, 0, static_cast<std::uint16_t>(last + 1));
          kept.push_back(right);
        }
      }
      continue;
    }
    head.push_back(r);
  }
  if (at == head_.size()) {
    // No column records yet: they go after DEFCOLWIDTH, else before DIMENSIONS.
    at = head.size();
    for (std::size_t k = 0; k < head.size(); ++k) {
      if (head[k].sid == sid::kDefColWidth) {
        at = k + 1;
        break;
      }
      if (head[k].sid == sid::kDimensions) {
        at = k;
        break;
      }
    }
  }
  kept.push_back(ColInfo(first, last, width, xf));
  std::sort(kept.begin(), kept.end(), [](const Record& x, const Record& y) { return GetU16(x.data, 0) < GetU16(y.data, 0); });
  // INDEX stands right after BOF, before any column record, so its place holds.
  head.insert(head.begin() + static_cast<std::ptrdiff_t>(at), kept.begin(), kept.end());
  head_ = std::move(head);
  index_at_ = std::min(index_at_, head_.size());
}

void Sheet::AddMerge(const CellRange& range) {
  merges_.push_back(range);
  if (std::none_of(tail_.begin(), tail_.end(), [](const Item& it) { return it.kind == Kind::kMerges; })) {
    // After the selection, where the spreadsheet programs write it.
    auto at = std::find_if(tail_.begin(), tail_.end(), [](const Item& it) { return it.kind == Kind::kSelections; });
    if (at != tail_.end()) {
      ++at;
    } else {
      at = tail_.end() - 1;
    }
    tail_.insert(at, Item{Kind::kMerges, {}});
  }
}

std::uint16_t Sheet::DefaultRowHeight() const {
  for (const Record& r : head_) {
    if (r.sid == sid::kDefaultRowHeight && r.data.size() >= 4) return GetU16(r.data, 2);
  }
  return 255;
}

std::uint8_t Sheet::ActivePane() const {
  int depth = 0;
  for (const Item& it : tail_) {
    if (it.record.sid == sid::kBof) ++depth;
    if (depth == 0 && it.record.sid == sid::kPane && it.record.data.size() >= 9) return it.record.data[8];
    if (it.record.sid == sid::kEof) --depth;
  }
  return 3;
}

void Sheet::SetView(bool active) {
  int depth = 0;
  for (Item& it : tail_) {
    if (it.record.sid == sid::kBof) ++depth;
    if (depth == 0 && it.record.sid == sid::kWindow2 && it.record.data.size() >= 2) {
      std::uint16_t flags = GetU16(it.record.data, 0);
      flags = active ? (flags | kWindow2Selected | kWindow2Active)
                     : static_cast<std::uint16_t>(flags & ~(kWindow2Selected | kWindow2Active));
      PutU16(it.record.data, 0, flags);
      return;
    }
    if (it.record.sid == sid::kEof) --depth;
  }
  tail_.insert(tail_.end() - 1, Item{Kind::kRaw, Window2(active)});
}

void Sheet::SetSelection(std::uint16_t row, std::uint16_t col) {
  CellRange range{row, row, col, col};
  for (const CellRange& m : merges_) {
    if (m.Contains(row, col)) range = m;
  }
  const std::uint8_t pane = ActivePane();
  Record sel = Selection(pane, row, col, range);
  auto same_pane = std::find_if(selections_.begin(), selections_.end(),
                                [pane](const Record& r) { return !r.data.empty() && r.data[0] == pane; });
  if (same_pane != selections_.end()) {
    *same_pane = std::move(sel);
    return;
  }
  selections_.push_back(std::move(sel));
  if (std::none_of(tail_.begin(), tail_.end(), [](const Item& it) { return it.kind == Kind::kSelections; })) {
    auto at = std::find_if(tail_.begin(), tail_.end(), [](const Item& it) { return it.record.sid == sid::kWindow2; });
    at = at != tail_.end() ? at + 1 : tail_.end() - 1;
    while (at != tail_.end() && at->record.sid == sid::kPane) ++at;
    tail_.insert(at, Item{Kind::kSelections, {}});
  }
}

void Sheet::WriteCellTable(Bytes& stream, std::vector<std::uint32_t>* dbcells) const {
  const std::uint16_t height = DefaultRowHeight();
  auto it = rows_.begin();
  while (it != rows_.end()) {
    // One block: up to 32 rows of the same run of 32 row numbers.
    const std::uint16_t block = static_cast<std::uint16_t>(it->first / kRowsPerBlock);
    auto end = it;
    while (end != rows_.end() && end->first / kRowsPerBlock == block) ++end;
    bool any = false;
    for (auto r = it; r != end; ++r) any = any || r->second.record || !r->second.cells.empty();
    if (!any) {
      it = end;
      continue;
    }
    const std::size_t first_row_pos = stream.size();
    for (auto r = it; r != end; ++r) {
      const SheetRow& row = r->second;
      if (!row.record && row.cells.empty()) continue;
      Record rec = row.record ? *row.record : Row(r->first, 0, 0, height);
      if ((owned_ || !row.record) && !row.cells.empty()) {
        PutU16(rec.data, 2, row.cells.front().col);
        PutU16(rec.data, 4, static_cast<std::uint16_t>(row.cells.back().col + 1));
      }
      AppendRecord(stream, rec);
    }
    std::vector<std::uint16_t> offsets;
    std::size_t previous = first_row_pos + kRowRecordSize;
    for (auto r = it; r != end; ++r) {
      const SheetRow& row = r->second;
      if (!row.record && row.cells.empty()) continue;
      offsets.push_back(static_cast<std::uint16_t>(stream.size() - previous));
      previous = stream.size();
      const auto& cells = row.cells;
      for (std::size_t k = 0; k < cells.size();) {
        // Runs of blank cells side by side go into one MULBLANK.
        std::size_t run = k;
        while (run < cells.size() && cells[run].IsBlank() && cells[run].attached.empty() &&
               (run == k || cells[run].col == cells[run - 1].col + 1))
          ++run;
        ByteWriter w(stream);
        if (run - k >= 2) {
          w.U16(sid::kMulBlank).U16(static_cast<std::uint16_t>(6 + 2 * (run - k)));
          w.U16(r->first).U16(cells[k].col);
          for (std::size_t q = k; q < run; ++q) w.U16(cells[q].xf);
          w.U16(cells[run - 1].col);
          k = run;
          continue;
        }
        // Written in place: this loop runs for every cell of the workbook.
        const Cell& c = cells[k];
        w.U16(c.sid).U16(static_cast<std::uint16_t>(6 + c.payload.size()));
        w.U16(r->first).U16(c.col).U16(c.xf).Raw(c.payload);
        for (const Record& a : c.attached) AppendRecord(stream, a);
        ++k;
      }
    }
    dbcells->push_back(static_cast<std::uint32_t>(stream.size()));
    AppendRecord(stream, DbCell(static_cast<std::uint32_t>(stream.size() - first_row_pos), offsets));
    it = end;
  }
}

void Sheet::Serialize(Bytes& stream) const {
  // The INDEX needs the positions of what follows it: reserve it, write the
  // rest, then fill it in.
  std::size_t blocks = 0;
  std::uint32_t first_row = 0, last_row_plus1 = 0;
  bool any_cells = false;
  std::uint16_t first_col = 0xFFFF, last_col = 0;
  {
    int last_block = -1;
    for (const auto& [row, r] : rows_) {
      if (!r.record && r.cells.empty()) continue;
      if (static_cast<int>(row / kRowsPerBlock) != last_block) {
        ++blocks;
        last_block = row / kRowsPerBlock;
      }
      if (!r.cells.empty()) {
        if (!any_cells) first_row = row;
        any_cells = true;
        last_row_plus1 = row + 1u;
        first_col = std::min(first_col, r.cells.front().col);
        last_col = std::max(last_col, r.cells.back().col);
      }
    }
  }
  std::size_t index_pos = 0;
  std::uint32_t defcolwidth_pos = 0;
  for (std::size_t k = 0; k <= head_.size(); ++k) {
    if (k == index_at_) {
      index_pos = stream.size();
      AppendRecord(stream, Index(0, 0, 0, std::vector<std::uint32_t>(blocks, 0)));
    }
    if (k == head_.size()) break;
    const Record& r = head_[k];
    if (r.sid == sid::kDefColWidth) defcolwidth_pos = static_cast<std::uint32_t>(stream.size());
    if (r.sid == sid::kDimensions && owned_) {
      AppendRecord(stream, any_cells ? Dimensions(first_row, last_row_plus1, first_col, last_col + 1u)
                                     : Dimensions(0, 0, 0, 0));
      continue;
    }
    AppendRecord(stream, r);
  }
  std::vector<std::uint32_t> dbcells;
  WriteCellTable(stream, &dbcells);
  const Record index = Index(first_row, last_row_plus1, defcolwidth_pos, dbcells);
  std::copy(index.data.begin(), index.data.end(), stream.begin() + static_cast<std::ptrdiff_t>(index_pos + 4));

  for (const Item& it : tail_) {
    switch (it.kind) {
      case Kind::kRaw:
        AppendRecord(stream, it.record);
        break;
      case Kind::kMerges:
        for (const Record& m : MergedCells(merges_)) AppendRecord(stream, m);
        break;
      case Kind::kSelections:
        for (const Record& s : selections_) AppendRecord(stream, s);
        break;
    }
  }
}

}  // namespace zetrin::workbook
