// Page 3's "祝日の自動入力": the national holidays the list lacks, from today to the
// end of next year, after the dates already there.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "EditorModule.h"
#include "FakePlatform.h"
#include "ProfileFile.h"
#include "TestFiles.h"

namespace zetrin::editor {
namespace {

namespace s = settings;

TEST(HolidayButton, AddsWhatIsMissingInOrderAfterTheListedDates) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath(s::kFileName);
  // A company day, a holiday already listed, and a past date the page drops.
  zetrin::testing::WriteBytes(
      path, EncodeCp932(QStringLiteral("[祝日]\r\n登録日1=2027/12/29\r\n登録日2=2027/1/11\r\n登録日3=2026/1/1\r\n"
                                       "[不在]\r\n登録日1=2027/3/1\r\n")));
  zetrin::testing::FakePlatform platform;
  platform.clock.SetNow(QDateTime(QDate(2026, 12, 24), QTime(10, 0)));
  EditorModule module(platform, dir.path());
  module.Form3Load();
  module.Page3Option1Click(1);  // the absence list on view
  module.page3.List1Index = 0;

  module.Page3Command5Click();
  EXPECT_EQ(module.page3.Option1, (std::array<bool, 2>{true, false}));
  EXPECT_EQ(module.page3.List1Index, -1);
  const QStringList& list = module.page3.List1;
  ASSERT_GE(list.size(), 3);
  EXPECT_EQ(list[0], "2027/12/29");
  EXPECT_EQ(list[1], "2027/1/11");
  EXPECT_EQ(list[2], "2027/1/1");  // the first one added
  EXPECT_EQ(list.count("2027/1/11"), 1);
  EXPECT_FALSE(list.contains("2026/1/1"));
  EXPECT_EQ(list.last(), "2027/11/23");  // 2027's last; nothing of 2028 yet
  EXPECT_EQ(list.size(), 2 + 16);        // 2027 has 17 holidays, one already listed

  // A holiday the user deletes stays away until the button is pressed again.
  module.page3.List1Index = static_cast<int>(list.indexOf("2027/5/3"));
  module.Page3Command2Click();
  EXPECT_FALSE(module.page3.List1.contains("2027/5/3"));
  module.Page3Command5Click();
  EXPECT_EQ(module.page3.List1.last(), "2027/5/3");
  EXPECT_EQ(module.page3.List1.size(), 18);

  module.Page3Command3Click();  // 戻る saves the list
  EXPECT_EQ(ProfileImage::ReadFile(path).SectionLines(s::kHolidays).size(), 18);
  EXPECT_EQ(ProfileImage::ReadFile(path).Value(s::kAbsences, s::DateListKey(1)), "2027/3/1");
}

}  // namespace
}  // namespace zetrin::editor
