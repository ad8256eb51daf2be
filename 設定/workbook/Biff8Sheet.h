#pragma once

// One worksheet substream: the records before the cell table, the cell table
// (ROW records and cells by row), and the records after it. Cells are held one
// by one (MULBLANK and MULRK are taken apart) so that any cell can be edited;
// every other record is carried over unchanged in its place. The INDEX and
// DBCELL records are not kept but computed from the stream positions when the
// sheet is written.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Biff8Records.h"

namespace zetrin::workbook {

struct Cell {
  std::uint16_t col = 0;
  std::uint16_t sid = sid::kBlank;  // the cell's record type; MULBLANK and MULRK parts are BLANK and RK
  std::uint16_t xf = 15;
  Bytes payload;                    // the value as stored, after row, column and format
  std::vector<Record> attached;     // the records that follow a formula (its string, shared parts)

  bool IsBlank() const { return sid == sid::kBlank; }
  void MakeBlank() {
    sid = sid::kBlank;
    payload.clear();
    attached.clear();
  }
  void SetNumber(double value);
  void SetSst(std::uint32_t index);
  std::optional<double> NumberValue() const;  // NUMBER and RK cells
  std::optional<std::uint32_t> SstIndex() const {
    if (sid == sid::kLabelSst && payload.size() >= 4) return GetU32(payload, 0);
    return std::nullopt;
  }
  void SetSstIndex(std::uint32_t index) { PutU32(payload, 0, index); }
};

struct SheetRow {
  std::optional<Record> record;  // its ROW record, when it has one
  std::vector<Cell> cells;       // sorted by column
};

class Sheet {
 public:
  // records: the substream from its BOF to its EOF.
  static std::optional<Sheet> Parse(std::vector<Record> records);
  // Appends the substream; positions inside it are taken from stream.size().
  void Serialize(Bytes& stream) const;

  bool Protected() const;

  const std::map<std::uint16_t, SheetRow>& Rows() const { return rows_; }
  std::map<std::uint16_t, SheetRow>& Rows() { return rows_; }
  Cell* Find(std::uint16_t row, std::uint16_t col);
  const Cell* Find(std::uint16_t row, std::uint16_t col) const;
  // The cell, created blank with the format it shows while it has no record of
  // its own (its row's format, else its column's, else the default).
  Cell& Ensure(std::uint16_t row, std::uint16_t col);
  // The same within a row already found, for loops over many cells of one row.
  SheetRow& RowAt(std::uint16_t row) { return rows_[row]; }
  Cell& Ensure(SheetRow& row, std::uint16_t col);
  // Cells first..last of the row, created blank where missing, all given format
  // xf: a run of formatted empty cells, which the file stores as one MULBLANK.
  void FormatRun(std::uint16_t row, std::uint16_t first, std::uint16_t last, std::uint16_t xf);
  std::uint16_t InheritedXf(std::uint16_t row, std::uint16_t col) const;

  // Column widths and formats for columns first..last; replaces what was there.
  void SetColumns(std::uint16_t first, std::uint16_t last, std::uint16_t width, std::uint16_t xf);
  struct ColumnInfo {
    std::uint16_t first, last, width, xf;
  };
  std::vector<ColumnInfo> Columns() const;

  const std::vector<CellRange>& Merges() const { return merges_; }
  void AddMerge(const CellRange& range);

  // The sheet shown and selected in the window, or neither.
  void SetView(bool active);
  // The cursor on the cell (row, col from 0) of the active pane; the selected
  // area is the merged range that holds the cell, else the cell itself.
  void SetSelection(std::uint16_t row, std::uint16_t col);

  // For a sheet whose cells we write: ROW extents and DIMENSIONS are recomputed.
  void SetOwned(bool owned) { owned_ = owned; }

 private:
  enum class Kind { kRaw, kMerges, kSelections };
  struct Item {
    Kind kind = Kind::kRaw;
    Record record;
  };
  std::uint16_t InheritedXf(const SheetRow& row, std::uint16_t col) const;
  std::uint16_t DefaultRowHeight() const;
  std::uint8_t ActivePane() const;
  void WriteCellTable(Bytes& stream, std::vector<std::uint32_t>* dbcells) const;

  std::vector<Record> head_;    // before the cell table, without INDEX
  std::size_t index_at_ = 1;    // where INDEX goes in head_
  std::map<std::uint16_t, SheetRow> rows_;
  std::vector<Item> tail_;      // after the cell table, to EOF
  std::vector<CellRange> merges_;
  std::vector<Record> selections_;
  bool owned_ = false;
  mutable std::optional<std::array<std::uint16_t, 256>> column_xfs_;
};

}  // namespace zetrin::workbook
