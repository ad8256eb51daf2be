// The parsed image on its own: how values read, and the exact bytes each kind of
// edit leaves. Inputs are CP932 bytes; Sj() turns readable UTF-8 into them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ProfileCodec.h"
#include "ProfileFile.h"
#include "ProfileNames.h"

namespace zetrin {
namespace {

QByteArray Sj(const char* utf8) { return EncodeCp932(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(ProfileCodecTest, ConvertsKnownCp932Bytes) {
  EXPECT_EQ(EncodeCp932(U("設定")), QByteArray("\x90\xDD\x92\xE8"));
  EXPECT_EQ(EncodeCp932(U("ーソ表")), QByteArray("\x81\x5B\x83\x5C\x95\x5C"));
  EXPECT_EQ(DecodeCp932(QByteArray("\x90\xDD\x92\xE8"
                                   "a\\~")),
            U("設定a\\~"));
  EXPECT_EQ(DecodeCp932(QByteArray("\xB1\xB2")), U("ｱｲ"));  // half-width katakana
  // Characters without a CP932 form, and lone surrogates, each become one "?".
  EXPECT_EQ(EncodeCp932(U("a😀b") + QChar(0xD800) + U("c")), QByteArray("a?b?c"));
}

TEST(ProfileCodecTest, BytesThatDoNotConvertBecomeReplacementCharacters) {
  const QString r(QChar::ReplacementCharacter);
  // A lead byte without a trail, and a lead byte at the very end.
  EXPECT_EQ(DecodeCp932(QByteArray("a\x81 b")), U("a") + r + U(" b"));
  EXPECT_EQ(DecodeCp932(QByteArray("\x90\xDD\x92")), U("設") + r);
  EXPECT_EQ(DecodeCp932(QByteArray("\xFF\xFFx")).right(1), U("x"));
}

// The converters answer from per-character tables filled from iconv; they must
// agree with iconv itself on every character.
TEST(ProfileCodecTest, AgreesWithIconvOnEveryCharacter) {
  iconv_t to_utf16 = iconv_open("UTF-16LE", "CP932");
  iconv_t to_cp932 = iconv_open("CP932", "UTF-16LE");
  ASSERT_NE(to_utf16, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(to_cp932, reinterpret_cast<iconv_t>(-1));
  const auto convert = [](iconv_t cd, QByteArray in) -> std::optional<QByteArray> {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out;
    size_t out_left = sizeof out;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return {};
    return QByteArray(out, out_ptr - out);
  };
  int mismatches = 0, characters = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int trail = 0x40; trail <= 0xFF; ++trail) {
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const QByteArray pair(bytes, 2);
      const std::optional<QByteArray> utf16 = convert(to_utf16, pair);
      if (!utf16 || utf16->size() != 2) continue;  // not one character: covered below
      const QString expected(QChar(static_cast<char16_t>(
          static_cast<unsigned char>((*utf16)[0]) | static_cast<unsigned char>((*utf16)[1]) << 8)));
      mismatches += DecodeCp932(pair) != expected;
      ++characters;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(characters, 7000);  // the double-byte characters of CP932 were all seen
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char byte = static_cast<char>(b);
    const std::optional<QByteArray> utf16 = convert(to_utf16, QByteArray(&byte, 1));
    const QString expected =
        utf16 && utf16->size() == 2
            ? QString(QChar(static_cast<char16_t>(static_cast<unsigned char>((*utf16)[0]) |
                                                  static_cast<unsigned char>((*utf16)[1]) << 8)))
            : QString(QChar(QChar::ReplacementCharacter));
    mismatches += DecodeCp932(QByteArray(&byte, 1)) != expected;
  }
  EXPECT_EQ(mismatches, 0);
  for (int c = 0x80; c < 0x10000; ++c) {
    if (QChar::isSurrogate(static_cast<char16_t>(c))) continue;
    const char bytes[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const QByteArray unit(bytes, 2);
    const QByteArray expected = convert(to_cp932, unit).value_or("?");
    mismatches += EncodeCp932(QString(QChar(static_cast<char16_t>(c)))) != expected;
  }
  EXPECT_EQ(mismatches, 0);
  iconv_close(to_utf16);
  iconv_close(to_cp932);
}

// The quick checks of names against their plain definitions, on byte strings
// of every length the word-at-a-time paths split differently, drawn from the
// bytes that matter: letters, lead and trail bytes, blanks and others.
TEST(ProfileCodecTest, QuickNameChecksAgreeWithThePlainOnes) {
  const unsigned char alphabet[] = {'A', 'Z', 'a', 'z', '@', '[', '0', '-', ' ', 0x81, 0x9F, 0xE0,
                                    0xFC, 0x40, 0x7E, 0x80, 0x7F, 0xFD, 0xA5, 0x00, 0x5C, 0x4F};
  std::uint64_t state = 1;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state >> 33);
  };
  int fold_mismatches = 0, same_mismatches = 0;
  for (int round = 0; round < 20000; ++round) {
    QByteArray a, b;
    const int n = round % 21;
    for (int i = 0; i < n; ++i) a += static_cast<char>(alphabet[next() % sizeof alphabet]);
    fold_mismatches += profile::NeedsFold(a) != (profile::FoldName(a) != a);
    b = a;
    if (n > 0 && next() % 2) b[next() % n] = static_cast<char>(alphabet[next() % sizeof alphabet]);
    same_mismatches += profile::SameName(a, b) != (a == b);
    same_mismatches += (a == b) && profile::HashName(a) != profile::HashName(b);
  }
  EXPECT_EQ(fold_mismatches, 0);
  EXPECT_EQ(same_mismatches, 0);
}

struct ReadCase {
  const char* name;
  const char* file;  // UTF-8, converted to CP932
  const char* section;
  const char* key;
  const char* expected;
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsValue) {
  const ReadCase& c = GetParam();
  const ProfileImage image = ProfileImage::FromBytes(Sj(c.file));
  EXPECT_EQ(image.Value(U(c.section), U(c.key)), U(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileReadTest,
    ::testing::Values(
        ReadCase{"Plain", "[次回起動]\r\n時刻=8:30\r\n", "次回起動", "時刻", "8:30"},
        ReadCase{"MissingSection", "[次回起動]\r\n時刻=8:30\r\n", "祝日", "時刻", ""},
        ReadCase{"MissingKey", "[次回起動]\r\n時刻=8:30\r\n", "次回起動", "時間", ""},
        ReadCase{"EmptyValue", "[a]\r\nk=\r\n", "a", "k", ""},
        ReadCase{"EmptyFile", "", "a", "k", ""},
        ReadCase{"AsciiCaseFolds", "[NTPサーバー]\r\nServer=x\r\n", "ntpサーバー", "SERVER", "x"},
        ReadCase{"FullWidthDoesNotFold", "[ＡＢ]\r\nk=x\r\n", "ａｂ", "k", ""},
        ReadCase{"TrailByteLikeALetterDoesNotFold", "[s]\r\nア=1\r\n", "s", "ヂ", ""},
        ReadCase{"TrailByteBracketInSectionName", "[ゾーン]\r\nk=2\r\n", "ゾーン", "k", "2"},
        ReadCase{"BlanksAroundNames", " \t[ \t起動時調整時間 ]\r\n \t時間 \t= 30 \t\r\n",
                 "起動時調整時間", "時間", "30"},
        ReadCase{"BlanksAroundQueryNames", "[a]\r\nk=1\r\n", " a\t", " k ", "1"},
        ReadCase{"QuotesDropped", "[a]\r\nk= \"C:\\x y\\z.exe\" \r\n", "a", "k", "C:\\x y\\z.exe"},
        ReadCase{"OnlyOnePairOfQuotes", "[a]\r\nk=\"\"x\"\"\r\n", "a", "k", "\"x\""},
        ReadCase{"LoneQuoteKept", "[a]\r\nk=\"x\r\n", "a", "k", "\"x"},
        ReadCase{"SingleQuotesDropped", "[a]\r\nk='C:\\x y'\r\n", "a", "k", "C:\\x y"},
        ReadCase{"MixedQuotesKept", "[a]\r\nk='x\"\r\n", "a", "k", "'x\""},
        ReadCase{"ApostropheInsideKept", "[a]\r\nk=it's\r\n", "a", "k", "it's"},
        ReadCase{"BlanksInsideQuotesKept", "[a]\r\nk=\" x \"\r\n", "a", "k", " x "},
        ReadCase{"EverythingAfterFirstEquals", "[a]\r\nk=b=c==\r\n", "a", "k", "b=c=="},
        ReadCase{"FirstDuplicateKeyWins", "[a]\r\nk=1\r\nK=2\r\n", "a", "k", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[a]\r\nx=1\r\n[A]\r\nx=2\r\ny=3\r\n", "a", "y", ""},
        ReadCase{"LfOnlyLines", "[a]\nk=1\nj=2\n", "a", "j", "2"},
        ReadCase{"NoLineEndAtEnd", "[a]\r\nk=1", "a", "k", "1"},
        ReadCase{"CommentIsNoKey", "[a]\r\n;k=1\r\n", "a", ";k", ""},
        ReadCase{"EmptyKeyLineIsNoKey", "[a]\r\n=1\r\n", "a", "", ""},
        ReadCase{"KeyBeforeAnySectionUnseen", "k=1\r\n[a]\r\n", "a", "k", ""},
        ReadCase{"TextAfterHeaderIgnored", "[a] ; note\r\nk=1\r\n", "a", "k", "1"},
        ReadCase{"BracketWithoutCloseIsNoHeader", "[a]\r\n[b\r\nk=1\r\n", "a", "k", "1"},
        ReadCase{"EmptySectionName", "[]\r\nk=1\r\n", "", "k", "1"}),
    [](const auto& info) { return info.param.name; });

TEST(ProfileReadTest, CutsLongValuesAt254BytesWithoutSplittingCharacters) {
  // 300 single bytes: the first 254.
  const QByteArray ascii(300, 'x');
  EXPECT_EQ(ProfileImage::FromBytes("[a]\r\nk=" + ascii + "\r\n").Value("a", "k"),
            QString(254, u'x'));
  // One ASCII byte, then double-byte characters: 254 would end inside the 127th
  // character, so the value stops before it at 253 bytes.
  QString odd = U("a");
  for (int i = 0; i < 150; ++i) odd += U("漢");
  const QString cut_odd =
      ProfileImage::FromBytes(Sj("[a]\r\nk=") + EncodeCp932(odd)).Value("a", "k");
  EXPECT_EQ(cut_odd, odd.left(1 + 126));
  // An even start keeps all 127 characters (254 bytes).
  const QString even = odd.mid(1);
  EXPECT_EQ(ProfileImage::FromBytes(Sj("[a]\r\nk=") + EncodeCp932(even)).Value("a", "k"),
            even.left(127));
  // The cut applies to the value inside the quotes and after the blanks.
  EXPECT_EQ(ProfileImage::FromBytes("[a]\r\nk=   \"" + ascii + "\"\r\n").Value("a", "k"),
            QString(254, u'x'));
}

TEST(ProfileReadTest, SectionLinesGivesEveryKeyLineWhole) {
  QByteArray file =
      Sj("[祝日]\r\n; 休み\r\n登録日1 = 2027/1/1\r\nゴミ\r\n登録日1=2027/9/9\r\n\r\n");
  // Far past the 1024 bytes of the old section buffer.
  for (int i = 2; i <= 200; ++i) file += Sj("登録日") + QByteArray::number(i) + "=2027/1/28\r\n";
  file += Sj("[不在]\r\n登録日1=2027/2/2\r\n");
  const QStringList lines = ProfileImage::FromBytes(file).SectionLines(U("祝日"));
  ASSERT_EQ(lines.size(), 202);
  EXPECT_EQ(lines[0], U("登録日1=2027/1/1"));
  EXPECT_EQ(lines[1], U("ゴミ"));  // a line without "=" is a line of the section; the comment is not
  EXPECT_EQ(lines[2], U("登録日1=2027/9/9"));  // duplicates are lines too
  EXPECT_EQ(lines[201], U("登録日200=2027/1/28"));
  EXPECT_TRUE(ProfileImage::FromBytes(file).SectionLines(U("休日")).isEmpty());
}

TEST(ProfileReadTest, ImageDoesNotDependOnTheCallersBytes) {
  const char text[] = "[a]\r\nk=1\r\n";
  auto borrowed = std::make_unique<char[]>(sizeof text);
  memcpy(borrowed.get(), text, sizeof text);
  const ProfileImage from_view =
      ProfileImage::FromBytes(QByteArray::fromRawData(borrowed.get(), sizeof text - 1));
  memset(borrowed.get(), 'x', sizeof text);
  borrowed.reset();
  EXPECT_EQ(from_view.Value("a", "k"), "1");
  EXPECT_EQ(from_view.Bytes(), QByteArray(text));

  QByteArray owned(text);
  const ProfileImage from_owned = ProfileImage::FromBytes(owned);
  owned[6] = 'j';
  EXPECT_EQ(from_owned.Value("a", "k"), "1");
  EXPECT_EQ(from_owned.Bytes(), QByteArray(text));
}

// Names asked for are remembered between look-ups; a name whose text changes
// afterwards, in place or in memory it only views, must be asked for anew.
TEST(ProfileReadTest, NamesThatChangeBetweenLookUps) {
  const ProfileImage image = ProfileImage::FromBytes("[ab]\r\nk=1\r\n[ac]\r\nk=2\r\nj=3\r\n");
  char16_t section[] = u"ab";
  char16_t key[] = u"k";
  const auto view = [](const char16_t* text) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(text),
                                static_cast<qsizetype>(std::char_traits<char16_t>::length(text)));
  };
  EXPECT_EQ(image.Value(view(section), view(key)), "1");
  section[1] = u'c';
  EXPECT_EQ(image.Value(view(section), view(key)), "2");
  key[0] = u'j';
  EXPECT_EQ(image.Value(view(section), view(key)), "3");

  QString own_section = QString::fromUtf8("ab"), own_key(1, u'k');
  EXPECT_EQ(image.Value(own_section, own_key), "1");
  own_section[1] = u'c';
  own_key[0] = u'j';
  EXPECT_EQ(image.Value(own_section, own_key), "3");
}

TEST(ProfileReadTest, HasSection) {
  const ProfileImage image = ProfileImage::FromBytes(Sj("k=1\r\n[Ａ]\r\n[b]\r\n"));
  EXPECT_TRUE(image.HasSection(U("Ａ")));
  EXPECT_TRUE(image.HasSection(U("B")));
  EXPECT_FALSE(image.HasSection(U("k")));
}

// Bytes after each kind of edit, starting from one small file that has a bit of
// everything the writer must leave alone.
const char kBase[] =
    "; 先頭のコメント\r\n"
    "前=1\r\n"
    "[起動終了時刻]\r\n"
    "0-0-0 = 8:30\r\n"
    "ゴミの行\r\n"
    "0-0-0=9:00\r\n"
    "\r\n"
    "[祝日]\n"
    "登録日1=2027/1/1\n"
    "[次回起動]\r\n"
    "時刻=8:30";

struct EditCase {
  const char* name;
  std::function<void(ProfileImage&)> edit;
  const char* expected;
};

class ProfileEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ProfileEditTest, LeavesExactBytes) {
  ProfileImage image = ProfileImage::FromBytes(Sj(kBase));
  GetParam().edit(image);
  EXPECT_EQ(DecodeCp932(image.Bytes()), U(GetParam().expected));
  // What an edit leaves in memory is what the file reads as afterwards.
  const ProfileImage reread = ProfileImage::FromBytes(image.Bytes());
  for (const char* section : {"起動終了時刻", "祝日", "次回起動", "新"})
    EXPECT_EQ(reread.SectionLines(U(section)), image.SectionLines(U(section))) << section;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ProfileEditTest,
    ::testing::Values(
        EditCase{"ReplaceValueKeepsKeySpellingAndSpacing",
                 [](ProfileImage& i) { i.SetValue(U("起動終了時刻"), U("0-0-0"), U("7:45")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 =7:45\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30"},
        EditCase{"EmptyValueLeavesKeyAndEquals",
                 [](ProfileImage& i) { i.SetValue(U("祝日"), U("登録日1"), U("")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=\r\n[次回起動]\r\n時刻=8:30"},
        EditCase{"LastLineWithoutEndGetsCrLf",
                 [](ProfileImage& i) { i.SetValue(U("次回起動"), U("時刻"), U("9:15")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=9:15\r\n"},
        EditCase{
            "NewKeyAfterLastKeyLineBeforeBlankLines",
            [](ProfileImage& i) { i.SetValue(U("起動終了時刻"), U("1-0-0"), U("17:30")); },
            "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
            "0-0-0=9:00\r\n1-0-0=17:30\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30"},
        EditCase{
            "NewKeyInLastSectionEndsThePreviousLine",
            [](ProfileImage& i) { i.SetValue(U("次回起動"), U("曜日"), U("火")); },
            "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
            "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30\r\n曜日=火\r\n"},
        EditCase{"NewSectionAtEnd", [](ProfileImage& i) { i.SetValue(U("新"), U("k"), U("v")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/"
                 "1\n[次回起動]\r\n時刻=8:30\r\n[新]\r\nk=v\r\n"},
        EditCase{"WriteGoesToFirstOfDuplicates",
                 [](ProfileImage& i) { i.SetValue(U("起動終了時刻"), U("0-0-0"), U("x")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 =x\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30"},
        EditCase{"DeleteKeyRemovesOnlyItsLine",
                 [](ProfileImage& i) { i.DeleteKey(U("起動終了時刻"), U("0-0-0")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30"},
        EditCase{"DeleteMissingKeyChangesNothing",
                 [](ProfileImage& i) {
                   i.DeleteKey(U("起動終了時刻"), U("9-9-9"));
                   i.DeleteKey(U("無い"), U("k"));
                   i.DeleteSection(U("無い"));
                 },
                 kBase},
        EditCase{"DeleteSectionRemovesHeaderAndAllItsLines",
                 [](ProfileImage& i) { i.DeleteSection(U("起動終了時刻")); },
                 "; 先頭のコメント\r\n前=1\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30"},
        EditCase{
            "ReplaceSectionKeepsHeaderAndTrailingBlankLines",
            [](ProfileImage& i) {
              i.ReplaceSection(U("起動終了時刻"), {U("登録日1=2027/3/3"), U("登録日2=2027/4/4")});
            },
            "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n登録日1=2027/3/3\r\n登録日2=2027/4/4\r\n"
            "\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30"},
        EditCase{"ReplaceLastSection",
                 [](ProfileImage& i) { i.ReplaceSection(U("次回起動"), {U("時刻=1:00")}); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=1:00\r\n"},
        EditCase{"ReplaceWithNoLinesLeavesTheHeader",
                 [](ProfileImage& i) { i.ReplaceSection(U("祝日"), {}); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n[次回起動]\r\n時刻=8:30"},
        EditCase{"ReplaceMissingSectionAppends",
                 [](ProfileImage& i) { i.ReplaceSection(U("不在"), {U("登録日1=2027/1/8")}); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30\r\n"
                 "[不在]\r\n登録日1=2027/1/8\r\n"},
        EditCase{"LineBreaksInValuesBecomeSpaces",
                 [](ProfileImage& i) { i.SetValue(U("新"), U("k"), U("a\r\n[x]\nb")); },
                 "; 先頭のコメント\r\n前=1\r\n[起動終了時刻]\r\n0-0-0 = 8:30\r\nゴミの行\r\n"
                 "0-0-0=9:00\r\n\r\n[祝日]\n登録日1=2027/1/1\n[次回起動]\r\n時刻=8:30\r\n"
                 "[新]\r\nk=a  [x] b\r\n"},
        EditCase{"KeysThatCannotReadBackAreNotWritten",
                 [](ProfileImage& i) {
                   i.SetValue(U("新"), U(""), U("v"));
                   i.SetValue(U("新"), U("a=b"), U("v"));
                   i.SetValue(U("新"), U(";k"), U("v"));
                   i.SetValue(U("a]b"), U("k"), U("v"));
                 },
                 kBase}),
    [](const auto& info) { return info.param.name; });

TEST(ProfileEditTest, NewKeyInEmptySectionGoesRightAfterHeader) {
  ProfileImage image = ProfileImage::FromBytes(Sj("[a]\r\n; note\r\n[b]\r\n"));
  image.SetValue("a", "k", "1");
  EXPECT_EQ(image.Bytes(), QByteArray("[a]\r\nk=1\r\n; note\r\n[b]\r\n"));
  ProfileImage headerless = ProfileImage::FromBytes("[a]");
  headerless.SetValue("A", "k", "1");
  EXPECT_EQ(headerless.Bytes(), QByteArray("[a]\r\nk=1\r\n"));
}

TEST(ProfileEditTest, DeletingFirstDuplicateUncoversTheNext) {
  ProfileImage image = ProfileImage::FromBytes("[a]\r\nk=1\r\nk=2\r\n[A]\r\nj=3\r\n");
  image.DeleteKey("a", "K");
  EXPECT_EQ(image.Value("a", "k"), "2");
  // A section deleted goes with every copy of its name, so none can come back.
  image.DeleteSection("a");
  EXPECT_EQ(image.Value("a", "j"), "");
  EXPECT_EQ(image.Bytes(), QByteArray(""));

  image = ProfileImage::FromBytes("[d]\r\n1=old\r\n[x]\r\nk=v\r\n[D]\r\n2=older\r\n\r\n[y]\r\n");
  image.ReplaceSection("d", {"1=new"});
  EXPECT_EQ(image.Bytes(), QByteArray("[d]\r\n1=new\r\n[x]\r\nk=v\r\n[y]\r\n"));
  image.ReplaceSection("z", {"1=z"});  // a new one is added, nothing else goes
  EXPECT_EQ(image.Bytes(), QByteArray("[d]\r\n1=new\r\n[x]\r\nk=v\r\n[y]\r\n[z]\r\n1=z\r\n"));
}

TEST(ProfileEditTest, ManyEditsKeepTheIndexRight) {
  // Inserts, deletes and replacements mixed, checked against a rebuilt image.
  ProfileImage image = ProfileImage::FromBytes("[a]\r\nx=0\r\n; c\r\n\r\n[b]\r\n");
  for (int i = 0; i < 50; ++i) {
    image.SetValue("a", QStringLiteral("k%1").arg(i), QString::number(i));
    if (i % 3 == 0) image.DeleteKey("a", QStringLiteral("k%1").arg(i / 2));
    if (i % 7 == 0) image.ReplaceSection("b", {QStringLiteral("n=%1").arg(i)});
  }
  const ProfileImage reread = ProfileImage::FromBytes(image.Bytes());
  for (int i = 0; i < 50; ++i) {
    const QString key = QStringLiteral("k%1").arg(i);
    EXPECT_EQ(image.Value("a", key), reread.Value("a", key)) << i;
  }
  EXPECT_EQ(image.Value("a", "k49"), "49");
  EXPECT_EQ(image.Value("a", "k0"), "");
  EXPECT_EQ(reread.Value("b", "n"), "49");
  EXPECT_EQ(image.SectionLines("a"), reread.SectionLines("a"));
}

TEST(ProfileEditTest, ValueWrittenWholeAndReadCut) {
  ProfileImage image;
  const QString long_value(400, u'v');
  image.SetValue("a", "k", long_value);
  EXPECT_EQ(image.Bytes(), "[a]\r\nk=" + long_value.toLatin1() + "\r\n");
  EXPECT_EQ(image.Value("a", "k"), long_value.left(254));
}

TEST(ProfileEditTest, CopiesAreIndependent) {
  ProfileImage a = ProfileImage::FromBytes("[s]\r\nk=1\r\n");
  ProfileImage b = a;
  b.SetValue("s", "k", "2");
  EXPECT_EQ(a.Value("s", "k"), "1");
  EXPECT_EQ(b.Value("s", "k"), "2");
  ProfileImage c = std::move(b);
  EXPECT_EQ(c.Value("s", "k"), "2");
  EXPECT_EQ(b.Value("s", "k"), "");  // NOLINT: a moved-from image reads as empty
}

}  // namespace
}  // namespace zetrin
