// Page 1's "作成" and "閲覧" as the editor's module runs them, with the fake
// platform: the workbook lands beside the programs, the status label and the
// view button follow, and the messages come out as the operator sees them.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "EditorModule.h"
#include "FakePlatform.h"

namespace zetrin::workbook {
namespace {

class PageButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (int c = 0; c < settings::kDayClassCount; ++c) {
      module_.page1.Text1[editor::TimeBoxIndex(0, c, 0)] = QStringLiteral("8:30");
      module_.page1.Text1[editor::TimeBoxIndex(1, c, 0)] = QStringLiteral("17:30");
    }
    module_.page1.Text2 = {QStringLiteral("ntp1.example"), QStringLiteral("ntp2.example")};
    module_.page1.Text9 = QStringLiteral("30");
    module_.page1.Text10 = QStringLiteral("4:00");
    module_.page1.Option1 = {true, false};
  }
  QString Workbook() const { return WorkbookPath(dir_.path()); }

  QTemporaryDir dir_;
  testing::FakePlatform platform_;
  editor::EditorModule module_{platform_, dir_.path()};
};

TEST_F(PageButtons, CreateThenViewTheWorkbook) {
  module_.Command8Click();
  EXPECT_EQ(platform_.messages.shown, std::vector<QString>{kMessageNoFile});

  module_.Command7Click();
  EXPECT_TRUE(QFile::exists(Workbook()));
  EXPECT_EQ(module_.page1.Label15Caption, kLabelCreated);
  EXPECT_TRUE(module_.page1.Command8Enabled);
  EXPECT_EQ(platform_.messages.shown.size(), 1u);

  module_.Command8Click();
  ASSERT_EQ(platform_.shell.calls.size(), 1u);
  EXPECT_EQ(platform_.shell.calls[0].what, QStringLiteral("open-workbook"));
  EXPECT_EQ(platform_.shell.calls[0].path, Workbook());
  EXPECT_TRUE(platform_.shell.calls[0].visible);
  EXPECT_TRUE(module_.page1.Label15Caption.isEmpty());
}

TEST_F(PageButtons, FailedChecksWriteNoWorkbook) {
  module_.page1.Text2[0].clear();
  module_.Command7Click();
  EXPECT_FALSE(QFile::exists(Workbook()));
  EXPECT_TRUE(module_.page1.Label15Caption.isEmpty());
  ASSERT_FALSE(platform_.messages.shown.empty());
}

TEST_F(PageButtons, AFileThatIsNoWorkbookIsReportedAndKept) {
  {
    QFile f(Workbook());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
  }
  module_.Command7Click();
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].startsWith(kMessageCannotUpdate));
  EXPECT_TRUE(module_.page1.Label15Caption.isEmpty());
  EXPECT_TRUE(module_.page1.Command8Enabled);
  QFile f(Workbook());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not a workbook"));
}

}  // namespace
}  // namespace zetrin::workbook
