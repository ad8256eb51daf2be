// Feeds damaged workbooks to the reader. Without a corpus the fuzzer would
// rarely get past the first record, so most inputs are edits of a real export:
// the first byte picks what is edited (the workbook stream or the whole
// compound file) and the rest are (position, byte) patches and a cut.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <glib.h>

#include "Biff8Workbook.h"
#include "CompoundFile.h"
#include "ScheduleSheets.h"

using namespace zetrin::workbook;

namespace {

ScheduleInput SampleInput() {
  ScheduleInput in;
  for (int d = 0; d < 9; ++d) {
    in.saved_times[ScheduleInput::StartIndex(d, 0)] = QStringLiteral("8:00");
    in.saved_times[ScheduleInput::EndIndex(d, 0)] = QStringLiteral("18:00");
  }
  in.timed_run_times[ScheduleInput::RunIndex(0, 0)] = QStringLiteral("12:00");
  in.timed_run_programs[ScheduleInput::RunIndex(0, 0)] = QStringLiteral("0");
  in.timed_program_names[0] = QStringLiteral("バックアップ");
  in.holiday_dates = QStringList{QStringLiteral("2027/1/1")};
  return in;
}

const Bytes& SeedStream() {
  static const Bytes seed = [] {
    WorkbookImage image = NewScheduleWorkbook();
    WriteScheduleContent(image, FindScheduleSheets(image), SampleInput());
    // The thousand formatted empty rows make every run slow and add nothing
    // the first rows do not have already.
    auto& rows = image.sheets[0].sheet->Rows();
    rows.erase(rows.lower_bound(40), rows.end());
    return SerializeWorkbookStream(image);
  }();
  return seed;
}

const Bytes& SeedFile() {
  static const Bytes seed = [] {
    CompoundFile cf;
    CompoundEntry e;
    e.name = kWorkbookStreamName;
    e.data = SeedStream();
    cf.entries.push_back(e);
    return *WriteCompoundFile(cf);
  }();
  return seed;
}

Bytes Patched(const Bytes& seed, const std::uint8_t* data, std::size_t size) {
  Bytes out = seed;
  std::size_t i = 0;
  for (; i + 3 <= size && i < 3 * 64; i += 3) {
    const std::size_t pos = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) * 7 % out.size();
    out[pos] = data[i + 2];
  }
  if (i + 2 <= size) {
    // A cut somewhere in the last eighth.
    const std::size_t keep = out.size() - (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % (out.size() / 8);
    out.resize(keep);
  }
  return out;
}

void Exercise(const Bytes& stream) {
  ReadFault fault = ReadFault::kNone;
  std::optional<WorkbookImage> image = ParseWorkbookStream(stream, &fault);
  if (!image) return;
  const ScheduleSheets sheets = FindScheduleSheets(*image);
  if (sheets.timetable < 0 || sheets.dates < 0) {
    (void)SerializeWorkbookStream(*image);
    return;
  }
  WriteScheduleContent(*image, sheets, SampleInput());
  const Bytes out = SerializeWorkbookStream(*image);
  // What the update writes must read back.
  if (!ParseWorkbookStream(out, &fault)) std::abort();
}

}  // namespace

// libgsf reports every damaged compound file on stderr; the fuzzer's log has no use for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 4;
  ++data;
  --size;
  if (mode == 0) {
    Exercise(Bytes(data, data + size));
  } else if (mode == 3) {
    const Bytes file = Patched(SeedFile(), data, size);
    std::optional<CompoundFile> cf = ReadCompoundFile(file);
    if (!cf) return 0;
    if (Bytes* stream = cf->Stream(kWorkbookStreamName)) Exercise(*stream);
    (void)WriteCompoundFile(*cf);
  } else {
    Exercise(Patched(SeedStream(), data, size));
  }
  return 0;
}
