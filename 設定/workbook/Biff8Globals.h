#pragma once

// The workbook globals substream: fonts, number formats, cell formats (XF), the
// sheet list and the shared string table, plus every other record carried over
// unchanged in its place. Tables that the update may extend are held apart and
// written back where they stood; the sheet positions and the string table's
// index (EXTSST) are computed when the stream is written.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Biff8Records.h"

namespace zetrin::workbook {

// One shared string with its formatting runs and phonetic block kept as read.
struct SstString {
  std::u16string text;
  Bytes runs;  // 4 bytes per run
  Bytes ext;   // phonetic settings
  bool operator==(const SstString&) const = default;
};

// Why a stream could not be taken apart.
enum class ReadFault { kNone, kNotBiff8, kEncrypted, kDamaged };

struct SheetEntry {
  std::u16string name;
  std::uint8_t state = 0;  // visible, hidden, very hidden
  std::uint8_t type = 0;   // 0 worksheet, 2 chart, 6 module
  std::uint32_t position = 0;  // as read; rewritten on output
};

class Globals {
 public:
  // records: the substream from its BOF to its EOF. Fails for a stream we cannot
  // take apart safely; *fault names the reason.
  static std::optional<Globals> Parse(std::vector<Record> records, ReadFault* fault);

  // Appends the substream to stream; *position_fields receives, per sheet, where
  // its position field stands, for the caller to fill in. string_uses: the
  // number of cells that refer to the string table.
  void Serialize(Bytes& stream, std::uint32_t string_uses, std::vector<std::size_t>* position_fields) const;

  bool StructureProtected() const { return protected_; }

  std::vector<SheetEntry>& Sheets() { return sheets_; }
  const std::vector<SheetEntry>& Sheets() const { return sheets_; }
  void SetActiveSheet(std::uint16_t index);

  // Cell formats. AddXf returns an existing identical cell format when there is one.
  std::size_t XfCount() const { return xfs_.size(); }
  const XfData& XfAt(std::uint16_t index) const;
  std::uint16_t AddXf(const XfData& xf);

  // Fonts by their XF font index (index 4 does not exist in the format).
  FontData FontAt(std::uint16_t ifnt) const;
  std::uint16_t AddFont(const FontData& font);
  // Number formats: the index of a format with exactly this code, added when absent.
  std::uint16_t FormatIndex(const std::u16string& code);

  const std::vector<SstString>& Strings() const { return strings_; }
  void ReplaceStrings(std::vector<SstString> strings);
  std::vector<SstString> TakeStrings() { return std::exchange(strings_, {}); }
  std::uint32_t InternString(const std::u16string& text);

 private:
  enum class Kind { kRaw, kFonts, kFormats, kXfs, kSheets, kSst };
  struct Item {
    Kind kind = Kind::kRaw;
    Record record;
  };
  void Place(Kind kind);
  void IndexStrings();

  std::vector<Item> items_;
  std::vector<FontData> fonts_;
  std::vector<std::pair<std::uint16_t, std::u16string>> formats_;
  std::vector<XfData> xfs_;
  std::vector<SheetEntry> sheets_;
  std::vector<SstString> strings_;
  bool protected_ = false;
  std::unordered_map<std::string, std::uint16_t> xf_lookup_;
  std::unordered_map<std::u16string, std::uint32_t> string_lookup_;
  std::size_t indexed_strings_ = 0;
};

// Reads an unformatted BIFF8 string at r (1- or 2-byte length); empty on damage.
std::u16string ReadUnicodeString(ByteReader& r, bool short_length);

// Appends one record with its four-byte header.
void AppendRecord(Bytes& stream, std::uint16_t sid, const Bytes& data);
inline void AppendRecord(Bytes& stream, const Record& r) { AppendRecord(stream, r.sid, r.data); }

}  // namespace zetrin::workbook
