#include "ScheduleWorkbook.h"

#include <QDir>

namespace zetrin::workbook {

QString WorkbookPath(const QString& program_folder) {
  return QDir(program_folder).filePath(kWorkbookFileName);
}

// The writer lands in the next change; until then the export says so instead of writing.
Status CreateScheduleWorkbook(const ScheduleInput&, const QString&, const HeldOpenProbe&) {
  return Status::Fail(kMessageWriteFailed + QStringLiteral("未実装"));
}
Status ShowScheduleWorkbook(const QString&, ShellService&, const HeldOpenProbe&) {
  return Status::Fail(kMessageNoFile);
}
Status SetStoredView(const QString&, int, int) { return Status::Fail(kReasonDamaged); }
HeldOpenProbe HeldOpenProbe::System() { return {}; }
bool IsHeldOpen(const QString&, const HeldOpenProbe&) { return false; }

}  // namespace zetrin::workbook
