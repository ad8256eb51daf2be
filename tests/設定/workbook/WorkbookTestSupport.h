#pragma once

// Helpers for the tests that export a workbook and read it back with an
// independent reader.

#include <QJsonObject>
#include <QString>

#include <ostream>

#include "ScheduleWorkbook.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zetrin::workbook::testing {

// A probe that never finds the workbook held open.
HeldOpenProbe NobodyHoldsIt();

// Builds the editor's tables one entry at a time.
class InputBuilder {
 public:
  InputBuilder& DayStart(const QString& text);
  InputBuilder& Start(int day_class, int period, const QString& time);
  InputBuilder& End(int day_class, int period, const QString& time);
  // program from 0; its name is set when given.
  InputBuilder& Timed(int day_class, int entry, const QString& time, int program, const QString& name = {});
  InputBuilder& Holidays(const QStringList& dates);
  InputBuilder& Absences(const QStringList& dates);
  const ScheduleInput& Get() const { return input_; }

 private:
  ScheduleInput input_;
};

// The workbook as python3-xlrd reads it (see dump_workbook.py); an empty object
// when the reader failed, with the reason in *error.
QJsonObject ReadWithXlrd(const QString& path, QString* error);

// One cell of a dumped sheet, or an empty object when the reader has none.
QJsonObject CellAt(const QJsonObject& dump, int sheet, int row, int col);

}  // namespace zetrin::workbook::testing
