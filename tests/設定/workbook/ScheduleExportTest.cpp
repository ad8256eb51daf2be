#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "WorkbookTestSupport.h"

namespace zetrin::workbook {
namespace {

using testing::InputBuilder;

TEST(ScheduleExport, Scratch) {
  QTemporaryDir dir;
  const QString path = WorkbookPath(dir.path());
  InputBuilder in;
  for (int d = 0; d < 5; ++d) in.Start(d, 0, "8:30").End(d, 0, "17:30");
  in.Start(0, 1, "9:00").Timed(0, 0, "12:00", 0, "バックアップ").Timed(2, 0, "3:00", 1, "ウイルス検査");
  in.Start(7, 0, "9:00").End(7, 0, "12:00").Holidays({"2027/1/1", "2027/1/11", "2027/2/11"}).Absences({"2027/5/6"});
  Status s = CreateScheduleWorkbook(in.Get(), path, testing::NobodyHoldsIt());
  ASSERT_TRUE(s.ok) << s.error.toStdString();
  QString err;
  QJsonObject dump = testing::ReadWithXlrd(path, &err);
  ASSERT_FALSE(dump.isEmpty()) << err.toStdString();
  QFile::copy(path, "/tmp/wbscratch.xls");
}

}  // namespace
}  // namespace zetrin::workbook
namespace zetrin::workbook {
TEST(ScheduleExport, ScratchUpdate) {
  testing::InputBuilder in;
  in.Start(1, 0, "7:00").End(1, 0, "19:00").Absences({"2027/5/6", "2027/5/7"});
  Status s = CreateScheduleWorkbook(in.Get(), "/tmp/lo-wb/e.xls", testing::NobodyHoldsIt());
  ASSERT_TRUE(s.ok) << s.error.toStdString();
}
}
