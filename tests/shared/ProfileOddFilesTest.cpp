// Files that no program of ours writes but that an office PC may hold (edited by
// hand, cut short, copied from another machine) read to values recorded from the
// reader as it was before its parse was made faster, so that every change to the
// parse is held to the same answers. Each case reads a few keys and sections and
// checks that the image gives back the file's bytes unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProfileFile.h"

namespace zetrin {
namespace {

using std::string_literals::operator""s;

QByteArray Sj(const char* utf8) { return EncodeCp932(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

struct Query {
  const char* section;
  const char* key;  // nullptr: the section's lines
};

struct OddFile {
  const char* name;
  QByteArray bytes;
  std::vector<Query> queries;
  std::string readout;  // what the queries gave, one a line (UTF-8)
};

// "[section]key=value" for a value, "[section]: line|line" for a section's lines,
// with "!" after the brackets when HasSection says no.
QString Readout(const ProfileImage& image, const std::vector<Query>& queries) {
  QStringList out;
  for (const Query& q : queries) {
    const QString section = U(q.section);
    const QString head =
        QStringLiteral("[") + section + QStringLiteral("]") + (image.HasSection(section) ? "" : "!");
    if (q.key) {
      out << head + U(q.key) + QStringLiteral("=") + image.Value(section, U(q.key));
    } else {
      out << head + QStringLiteral(": ") + image.SectionLines(section).join(u'|');
    }
  }
  return out.join(u'\n');
}

template <typename T>
T Repeat(const T& unit, int times) {
  T out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Bytes of a literal that may hold NULs.
template <std::size_t N>
QByteArray Raw(const char (&text)[N]) {
  return QByteArray(text, N - 1);
}

std::vector<OddFile> OddFiles() {
  return {
      {"DuplicateKeysAndSections",
       Sj("[a]\r\nk=1\r\nK=2\r\n k =3\r\nj=x\r\n[A]\r\nk=4\r\nn=5\r\n[a ]\r\nm=6\r\n"),
       {{"a", "k"}, {"A", "K"}, {"a", "j"}, {"a", "n"}, {"a", "m"}, {"a", nullptr}},
       "[a]k=1\n[A]K=1\n[a]j=x\n[a]n=\n[a]m=\n[a]: k=1|K=2|k=3|j=x"},
      {"LongLines",
       "[a]\r\nlong=" + QByteArray(100000, 'x') + "\r\n" + QByteArray(5000, 'k') + "=v\r\nodd=a" +
           Repeat(Sj("漢"), 200) + "\r\nafter=1\r\n",
       {{"a", "after"}, {"a", "odd"}},
       // 254 bytes would end inside the 127th character: the value stops before it.
       "[a]after=1\n[a]odd=a" + Repeat<std::string>("漢", 126)},
      {"InvalidCp932",
       QByteArray("[a]\r\nbad=\xFF\xFE\x80x\r\nlead=y\x81\r\npair=\x81\x0Az\r\n") + Sj("[ソ]") +
           "\r\n" + Sj("表") + "=\x9F\r\n" + "[\x81]\r\nk=lone\r\n",
       {{"a", "bad"}, {"a", "lead"}, {"a", "pair"}, {"a", "z"}, {"ソ", "表"}, {"\xEF\xBF\xBD", "k"}, {"a", nullptr}},
       "[a]bad=\uFFFD\uFFFD\uFFFDx\n[a]lead=y\uFFFD\n[a]pair=\uFFFD\n[a]z=\n[ソ]表=\uFFFD\n"
       "[\uFFFD]!k=\n[a]: bad=\uFFFD\uFFFD\uFFFDx|lead=y\uFFFD|pair=\uFFFD|z"},
      {"KeylessLines",
       Sj("k=before\r\n[a]\r\n=nokey\r\njusttext\r\n;k=comment\r\n  ;x=y\r\n \t \r\nk=1\r\n[b\r\nk2=2\r\n"),
       {{"a", "k"}, {"a", ""}, {"a", "k2"}, {"a", ";k"}, {"a", nullptr}},
       "[a]k=1\n[a]=\n[a]k2=2\n[a];k=\n[a]: justtext|k=1|[b|k2=2"},
      {"TrailBytesThatLookLikeSyntax",
       Sj("[ソース]\r\nソ=表\r\n[ゾ] ゾ\r\n予=能\r\n[ア]\r\nア=A\r\n"),
       {{"ソース", "ソ"}, {"ゾ", "予"}, {"ア", "ア"}, {"ア", "ヂ"}, {"ソース", nullptr}},
       "[ソース]ソ=表\n[ゾ]予=能\n[ア]ア=A\n[ア]ヂ=\n[ソース]: ソ=表"},
      {"LineEndsAndControlBytes",
       Raw("[a]\rk=cr\r\nl=lf\n\r\nm=x\0y\r\nn=\t\"q\" \r\n[b]\r\n\r\n\r\nlast=end"),
       {{"a", "k"}, {"a", "l"}, {"a", "m"}, {"a", "n"}, {"b", "last"}, {"a]\rk", "cr"}},
       "[a]k=\n[a]l=lf\n[a]m=x\0y\n[a]n=q\n[b]last=end\n[a]\rk]!cr="s},
      {"HeadersOddlyWritten",
       Sj("  [ 起動時調整時間 ]  ; 注\r\n時間=30\r\n[]\r\nk=empty\r\n[[x]]\r\nk=nested\r\n[半角ｶﾅ]\r\nｷｰ=ﾃﾞ\r\n"),
       {{"起動時調整時間", "時間"}, {"", "k"}, {"[x", "k"}, {"半角ｶﾅ", "ｷｰ"}},
       "[起動時調整時間]時間=30\n[]k=empty\n[[x]k=nested\n[半角ｶﾅ]ｷｰ=ﾃﾞ"},
      {"EmptyAndBlankFiles", QByteArray("\r\n\r\n \t\n"), {{"a", "k"}, {"a", nullptr}}, "[a]!k=\n[a]!: "},
      {"QuotesAndBlanks",
       Sj("[a]\r\nq1=\"\"\r\nq2='\r\nq3= ' x ' \r\nq4=\"a\"b\"\r\nsp a ce = v w \r\n"),
       {{"a", "q1"}, {"a", "q2"}, {"a", "q3"}, {"a", "q4"}, {"a", "sp a ce"}, {"a", "SP A CE"}},
       "[a]q1=\n[a]q2='\n[a]q3= x \n[a]q4=a\"b\n[a]sp a ce=v w\n[a]SP A CE=v w"},
  };
}

TEST(ProfileOddFilesTest, ReadToTheRecordedValuesAndKeepTheirBytes) {
  for (const OddFile& f : OddFiles()) {
    SCOPED_TRACE(f.name);
    const ProfileImage image = ProfileImage::FromBytes(f.bytes);
    EXPECT_EQ(Readout(image, f.queries).toStdString(), f.readout);
    EXPECT_EQ(image.Bytes(), f.bytes);
  }
}

}  // namespace
}  // namespace zetrin
