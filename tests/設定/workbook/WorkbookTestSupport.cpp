#include "WorkbookTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace zetrin::workbook::testing {

HeldOpenProbe NobodyHoldsIt() { return {QStringLiteral("test-host"), QStringLiteral("test-user"), [] { return false; }}; }

InputBuilder& InputBuilder::DayStart(const QString& text) {
  input_.day_start_text = text;
  return *this;
}
InputBuilder& InputBuilder::Start(int d, int p, const QString& time) {
  input_.saved_times[ScheduleInput::StartIndex(d, p)] = time;
  return *this;
}
InputBuilder& InputBuilder::End(int d, int p, const QString& time) {
  input_.saved_times[ScheduleInput::EndIndex(d, p)] = time;
  return *this;
}
InputBuilder& InputBuilder::Timed(int d, int e, const QString& time, int program, const QString& name) {
  input_.timed_run_times[ScheduleInput::RunIndex(d, e)] = time;
  input_.timed_run_programs[ScheduleInput::RunIndex(d, e)] = QString::number(program);
  if (!name.isEmpty()) input_.timed_program_names[program] = name;
  return *this;
}
InputBuilder& InputBuilder::Holidays(const QStringList& dates) {
  input_.holiday_dates = dates;
  return *this;
}
InputBuilder& InputBuilder::Absences(const QStringList& dates) {
  input_.absence_dates = dates;
  return *this;
}

QJsonObject ReadWithXlrd(const QString& path, QString* error) {
  // Debian's interpreter, where python3-xlrd is installed, whatever PATH says.
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZETRIN_WORKBOOK_DUMP), path});
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    *error = QString::fromUtf8(p.readAllStandardError());
    return {};
  }
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &parse);
  if (parse.error != QJsonParseError::NoError) {
    *error = parse.errorString();
    return {};
  }
  return doc.object();
}

QJsonObject CellAt(const QJsonObject& dump, int sheet, int row, int col) {
  const QJsonObject s = dump[QStringLiteral("sheets")].toArray()[sheet].toObject();
  return s[QStringLiteral("cells")].toObject()[QStringLiteral("%1,%2").arg(row).arg(col)].toObject();
}

}  // namespace zetrin::workbook::testing
