#pragma once

// The OLE2 compound file around the workbook stream, read and written through
// libgsf. Every stream and storage beside "Workbook" (document properties, a
// macro project, ...) is carried over as it was.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Biff8Bytes.h"

namespace zetrin::workbook {

struct CompoundEntry {
  std::string name;  // UTF-8
  bool is_storage = false;
  Bytes data;        // streams
  std::optional<std::array<std::uint8_t, 16>> class_id;  // storages
  std::vector<CompoundEntry> children;                   // storages
};

struct CompoundFile {
  std::optional<std::array<std::uint8_t, 16>> root_class_id;
  std::vector<CompoundEntry> entries;

  // The top-level stream of that name (compared without regard to case), or null.
  Bytes* Stream(const std::string& name);
};

// Whether the bytes begin like a compound file at all.
bool LooksLikeCompoundFile(const Bytes& file);
std::optional<CompoundFile> ReadCompoundFile(const Bytes& file);
std::optional<Bytes> WriteCompoundFile(const CompoundFile& file);

inline constexpr char kWorkbookStreamName[] = "Workbook";

}  // namespace zetrin::workbook
