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

}  // namespace
}  // namespace zetrin
