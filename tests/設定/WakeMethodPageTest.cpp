// Page 1's choice of how the PC comes on again: loaded and saved like the page's
// other options, and a word when this PC has no wake alarm.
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
using zetrin::testing::FakePlatform;
using zetrin::testing::ReadBytes;
using zetrin::testing::WriteBytes;

class WakeMethodPageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // A file the page checks let through, with the given lines at its end.
  void Load(const QStringList& extra) {
    const QStringList lines = QStringList{"[起動終了時刻]", "0-0-0=8:30", "1-0-0=17:30", "[休日不在]", "優先=1",
                                          "[タスクトレイ]", "アイコン表示=1"} +
                              extra;
    WriteBytes(Path(), EncodeCp932(lines.join("\r\n") + "\r\n"));
    module_.Form1Load();
  }
  QString Path() const { return QDir(dir_.path()).filePath(s::kFileName); }
  QString Stored() { return ProfileImage::ReadFile(Path()).Value(s::kWakeMethod, s::kWakeMethodKey); }

  QTemporaryDir dir_;
  FakePlatform platform_;
  EditorModule module_{platform_, dir_.path()};
};

TEST_F(WakeMethodPageTest, LoadShowsTheAlarmOnlyForTheAlarmWord) {
  const struct {
    QStringList lines;
    bool alarm;
  } cases[] = {
      {{}, false},
      {{"[起動方式]", "方式=時計"}, false},
      {{"[起動方式]", "方式=アラーム"}, true},
      {{"[起動方式]", "方式="}, false},
      {{"[起動方式]", "方式=目覚まし"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.join(' ').toStdString());
    Load(c.lines);
    EXPECT_EQ(module_.page1.Option2, (std::array<bool, 2>{!c.alarm, c.alarm}));
  }
}

TEST_F(WakeMethodPageTest, WrittenOnlyWhenTheUserChangesIt) {
  for (const char* held : {"", "目覚まし", "時計", "アラーム"}) {
    SCOPED_TRACE(held);
    Load(*held ? QStringList{"[起動方式]", QStringLiteral("方式=") + QString::fromUtf8(held)} : QStringList{});
    const QByteArray before = ReadBytes(Path());
    ASSERT_TRUE(module_.SavePage1());
    EXPECT_EQ(ReadBytes(Path()), before);  // nothing chosen, nothing written
  }

  Load({});
  module_.Option2Click(1);
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(Stored(), "アラーム");
  // Saved once; a second save has nothing new to write.
  const QByteArray after = ReadBytes(Path());
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(ReadBytes(Path()), after);
  module_.Option2Click(0);
  ASSERT_TRUE(module_.SavePage1());
  EXPECT_EQ(Stored(), "時計");
  module_.Form1Load();
  EXPECT_EQ(module_.page1.Option2, (std::array<bool, 2>{true, false}));
}

TEST_F(WakeMethodPageTest, ThePcWithoutAWakeAlarmIsToldAndTheChoiceKept) {
  Load({});
  platform_.wake_alarm.available = false;
  module_.Option2Click(1);
  ASSERT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.messages.shown[0].contains("起動アラームがありません")) << platform_.messages.shown[0].toStdString();
  EXPECT_EQ(module_.page1.Option2, (std::array<bool, 2>{false, true}));
  module_.Option2Click(1);  // already chosen: said once
  module_.Option2Click(0);
  EXPECT_EQ(platform_.messages.shown.size(), 1u);

  platform_.wake_alarm.available = true;
  module_.Option2Click(1);
  EXPECT_EQ(platform_.messages.shown.size(), 1u);
  EXPECT_TRUE(platform_.wake_alarm.set_calls.empty());  // the editor only asks whether there is one
}

}  // namespace
}  // namespace zetrin::editor
