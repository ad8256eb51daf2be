#include <gtest/gtest.h>

#include "EntryText.h"

namespace zetrin {
namespace {

TEST(EntryTextTest, ShownTextNamesWhatTheScreenDoesNotShow) {
  const struct {
    const char16_t* text;
    const char16_t* shown;
  } rows[] = {
      {u"2027/3/2", u"2027/3/2"},
      {u"2027/3/2\x1A", u"2027/3/2(0x1A)"},
      {u"\tx\r\n", u"(0x09)x(0x0D)(0x0A)"},
      {u"\uFEFF[起動終了時刻]", u"(U+FEFF)[起動終了時刻]"},
      {u"8:\u200B30", u"8:(U+200B)30"},
      {u"a\x7F\x85", u"a(0x7F)(0x85)"},
      {u"全角　空白と😀", u"全角　空白と😀"},  // a wide space and an emoji draw something
  };
  for (const auto& row : rows)
    EXPECT_EQ(ShownText(QStringView(row.text)), QStringView(row.shown).toString());
}

TEST(EntryTextTest, DelaySecondsAreWholeSecondsOfEitherWidth) {
  const struct {
    const char16_t* text;
    std::optional<int> seconds;
    const char16_t* stored;  // as HalfWidthDelay keeps it
  } rows[] = {
      {u"4", 4, u"4"},          {u"４", 4, u"4"},           {u"　４　", 4, u"4"},
      {u" 12 ", 12, u"12"},     {u"0", 0, u"0"},            {u"032767", std::nullopt, u"032767"},
      {u"32767", 32767, u"32767"}, {u"32768", std::nullopt, u"32768"}, {u"99999", std::nullopt, u"99999"},
      {u"1.5", std::nullopt, u"1.5"}, {u"-1", std::nullopt, u"-1"}, {u"+4", std::nullopt, u"+4"},
      {u"4s", std::nullopt, u"4s"}, {u"４ ５", std::nullopt, u"４ ５"}, {u"", std::nullopt, u""},
  };
  for (const auto& row : rows) {
    const QString text = QStringView(row.text).toString();
    EXPECT_EQ(DelaySeconds(text), row.seconds) << text.toStdString();
    EXPECT_EQ(HalfWidthDelay(text), QStringView(row.stored).toString()) << text.toStdString();
  }
}

}  // namespace
}  // namespace zetrin
