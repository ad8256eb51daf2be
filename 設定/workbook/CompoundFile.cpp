#include "CompoundFile.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace zetrin::workbook {

namespace {

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Storages nest; a file deeper than this is taken for a damaged one.
constexpr int kMaxDepth = 32;

bool ReadChildren(GsfInfile* dir, std::vector<CompoundEntry>& out, int depth) {
  if (depth > kMaxDepth) return false;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (!child) return false;
    CompoundEntry e;
    const char* name = gsf_infile_name_by_index(dir, i);
    e.name = name ? name : "";
    bool ok = true;
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      e.is_storage = true;
      std::array<std::uint8_t, 16> id{};
      if (GSF_IS_INFILE_MSOLE(child) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), id.data()))
        e.class_id = id;
      ok = ReadChildren(GSF_INFILE(child), e.children, depth + 1);
    } else {
      const gsf_off_t size = gsf_input_size(child);
      if (size < 0) {
        ok = false;
      } else {
        e.data.resize(static_cast<std::size_t>(size));
        ok = size == 0 || gsf_input_read(child, static_cast<size_t>(size), e.data.data()) != nullptr;
      }
    }
    g_object_unref(child);
    if (!ok) return false;
    out.push_back(std::move(e));
  }
  return true;
}

bool WriteChildren(GsfOutfile* dir, const std::vector<CompoundEntry>& entries) {
  for (const CompoundEntry& e : entries) {
    GsfOutput* child = gsf_outfile_new_child(dir, e.name.c_str(), e.is_storage);
    if (!child) return false;
    bool ok = true;
    if (e.is_storage) {
      if (e.class_id && GSF_IS_OUTFILE_MSOLE(child))
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child), e.class_id->data());
      ok = WriteChildren(GSF_OUTFILE(child), e.children);
    } else if (!e.data.empty()) {
      ok = gsf_output_write(child, e.data.size(), e.data.data());
    }
    ok = gsf_output_close(child) && ok;
    g_object_unref(child);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Bytes* CompoundFile::Stream(const std::string& name) {
  auto same = [&name](const std::string& other) {
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (CompoundEntry& e : entries) {
    if (!e.is_storage && same(e.name)) return &e.data;
  }
  return nullptr;
}

bool LooksLikeCompoundFile(const Bytes& file) {
  static constexpr std::uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return file.size() >= 512 && std::equal(std::begin(kMagic), std::end(kMagic), file.begin());
}

std::optional<CompoundFile> ReadCompoundFile(const Bytes& file) {
  if (!LooksLikeCompoundFile(file)) return std::nullopt;
  InitGsf();
  GsfInput* input = gsf_input_memory_new(file.data(), static_cast<gsf_off_t>(file.size()), FALSE);
  if (!input) return std::nullopt;
  GError* error = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(input, &error);
  g_object_unref(input);
  if (!ole) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  CompoundFile out;
  std::array<std::uint8_t, 16> id{};
  if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), id.data())) out.root_class_id = id;
  const bool ok = ReadChildren(ole, out.entries, 0);
  g_object_unref(ole);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<Bytes> WriteCompoundFile(const CompoundFile& file) {
  InitGsf();
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  if (!ole) {
    g_object_unref(sink);
    return std::nullopt;
  }
  if (file.root_class_id) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), file.root_class_id->data());
  bool ok = WriteChildren(ole, file.entries);
  ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
  g_object_unref(ole);
  std::optional<Bytes> out;
  if (ok) {
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    const gsf_off_t size = gsf_output_size(sink);
    if (bytes && size > 0) out = Bytes(bytes, bytes + size);
  }
  // Closing the compound file has closed its sink as well.
  if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
  g_object_unref(sink);
  return out;
}

}  // namespace zetrin::workbook
