// What a save writes, on page data alone: texts the file cannot hold are
// refused naming their box, and page 1's single settings are written only
// when the user changed them, in the form the file keeps.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "PageSaving.h"
#include "SettingsNames.h"

namespace zetrin::editor {
namespace {

namespace s = settings;

TEST(PageSavingTest, TextsTheFileCannotHoldAreRefusedNamingTheBox) {
  // Some of these characters look just like ones CP932 does have, such as the wave dash and the
  // minus sign. The message therefore gives a code point for them, and an emoji must come as one
  // code point, not as its two UTF-16 halves.
  struct Case {
    const char* name;
    std::function<void(Page1&)> change;
    const char* names_box;
    const char* names_text;
  } cases[] = {
      {"umlaut in a path", [](Page1& p) { p.Text4[2] = QStringLiteral("/home/Müller/a"); },
       "自動実行時プログラム 3行目のパス", "ü"},
      {"wave dash in a name", [](Page1& p) { p.Text6[0] = QStringLiteral("朝\u301C夕"); },
       "手動実行時プログラム 1行目のプログラム名", "U+301c"},
      {"minus sign in a server", [](Page1& p) { p.Text2[1] = QStringLiteral("ntp\u2212a"); }, "サーバー2",
       "U+2212"},
      {"emoji", [](Page1& p) { p.Text3[0] = QStringLiteral("日報\U0001F4C5"); },
       "自動実行時プログラム 1行目のプログラム名", "U+1f4c5"},
      {"line break", [](Page1& p) { p.Text7[1] = QStringLiteral("/a\nb"); }, "手動実行時プログラム 2行目のパス",
       "改行"},
      {"NUL", [](Page1& p) { p.Text2[0] = QStringLiteral("a") + QChar(0) + "b"; }, "サーバー1", "制御文字"},
      {"a time box", [](Page1& p) { p.Text1[TimeBoxIndex(1, 7, 2)] = QStringLiteral("8:3\u2212"); },
       "祝日の3番目の終了時刻", "U+2212"},
  };
  // Japanese text that CP932 can hold must pass, and an empty result means no fault. Each case
  // starts from a copy of this page, so its changed box is the only one to name.
  Page1 fine;
  fine.Text4[0] = QStringLiteral("/home/office/日報.ods");
  EXPECT_EQ(UnstorableTextFault(StartPageTexts(fine)), "");
  for (const Case& c : cases) {
    Page1 page = fine;
    c.change(page);
    const QString fault = UnstorableTextFault(StartPageTexts(page));
    // The box has to open the message and the character may stand anywhere in it; the rest of the
    // wording is left free.
    EXPECT_TRUE(fault.startsWith(QString::fromUtf8(c.names_box))) << c.name << ": " << fault.toStdString();
    EXPECT_TRUE(fault.contains(QString::fromUtf8(c.names_text))) << c.name << ": " << fault.toStdString();
  }
  ProgramTexts names, paths;
  RunTable times;
  // Page 2's texts go through the same check. The é has no place in CP932, and index 7 is told as
  // program 8.
  paths[7] = QStringLiteral("C:\\café\\x.exe");
  EXPECT_TRUE(UnstorableTextFault(TimedPageTexts(names, paths, times)).startsWith("時刻指定プログラム 8番のパス"));
}

TEST(PageSavingTest, SingleSettingsAreWrittenOnlyWhenChangedInTheFileForm) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath(s::kFileName);
  Page1 page;
  page.Option1 = {false, false};
  page.Option2 = {true, false};
  page.Text9 = QStringLiteral("0");  // no whole number of 1 or more: the stored value stays
  page.Text10 = QStringLiteral("4:30");

  // A batch only collects changes. The file is untouched until ApplyTo, so one batch stands for
  // one save.
  ProfileBatch batch;
  // Options as the file held them ("abc" shows as neither) mean nothing was chosen.
  EXPECT_EQ(AddPriorityChange(batch, page.Option1, QStringLiteral("abc")), std::nullopt);
  // The unknown word showed as the first option, and that option is still set, so nothing is
  // written over it. nullopt means no change.
  EXPECT_EQ(AddWakeMethodChange(batch, page.Option2, QStringLiteral("時計?")), std::nullopt);
  // The last two arguments are the texts the file gave when the page was read. The 0 differs from
  // 30 but is refused, so only the day start goes in, as minutes: 4:30 becomes 4 * 60 + 30 = 270.
  AddAdjustAndDayStartChanges(batch, page, QStringLiteral("30"), QStringLiteral("0:00"));
  ASSERT_TRUE(batch.ApplyTo(path));
  ProfileImage image = ProfileImage::ReadFile(path);
  // A setting left alone must not even leave an empty section behind.
  EXPECT_FALSE(image.HasSection(s::kHolidayAbsence));
  EXPECT_FALSE(image.HasSection(s::kWakeMethod));
  EXPECT_FALSE(image.HasSection(s::kStartupAdjust));
  EXPECT_EQ(image.Value(s::kDayBoundary, s::kTimeKey), "270");

  ProfileBatch chosen;
  page.Option1 = {false, true};
  page.Option2 = {false, true};
  // Full-width digits are taken and the value is rounded, so the file gets 40.
  page.Text9 = QStringLiteral("４０.４");
  EXPECT_EQ(AddPriorityChange(chosen, page.Option1, QStringLiteral("1")), QStringLiteral("0"));
  EXPECT_EQ(AddWakeMethodChange(chosen, page.Option2, QString()), s::kWakeByAlarm);
  // Passing Text10 as its own stored text marks the day start as unchanged; the adjustment alone
  // is added.
  AddAdjustAndDayStartChanges(chosen, page, QStringLiteral("30"), page.Text10);
  ASSERT_TRUE(chosen.ApplyTo(path));
  // An image is a snapshot of the file, so it has to be read again after each ApplyTo.
  image = ProfileImage::ReadFile(path);
  EXPECT_EQ(image.Value(s::kHolidayAbsence, s::kPriorityKey), "0");
  EXPECT_EQ(image.Value(s::kWakeMethod, s::kWakeMethodKey), s::kWakeByAlarm);
  EXPECT_EQ(image.Value(s::kStartupAdjust, s::kSecondsKey), "40");

  ProfileBatch cleared;
  // Switching both options off when the file held "0" is a change. It returns an empty string,
  // which is not the nullopt of an untouched setting, and the key reads empty afterwards.
  EXPECT_EQ(AddPriorityChange(cleared, {false, false}, QStringLiteral("0")), QString());
  ASSERT_TRUE(cleared.ApplyTo(path));
  EXPECT_EQ(ProfileImage::ReadFile(path).Value(s::kHolidayAbsence, s::kPriorityKey), "");
}

}  // namespace
}  // namespace zetrin::editor
