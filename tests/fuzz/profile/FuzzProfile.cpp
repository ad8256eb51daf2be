// Parser and writer of the settings file under arbitrary input: any bytes must
// parse, give back exactly the same bytes (but a file read as UTF-8 or past a
// byte-order mark, which is held as CP932), and take any sequence of edits such
// that what the image says after each edit is what the written bytes read as,
// a value written reads back as written (cut at 254 bytes, blanks and one pair of
// quotes aside), and the bytes outside the edited line or section stay as they were.
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ProfileFile.h"

namespace {

using zetrin::DecodeCp932;
using zetrin::EncodeCp932;
using zetrin::ProfileImage;

// The edit being checked, for the report of a failed check.
QString g_edit;

#define CHECK(cond)                                                               \
  do {                                                                            \
    if (!(cond)) {                                                                \
      fprintf(stderr, "check failed at line %d: %s\nedit: %s\n", __LINE__, #cond, \
              g_edit.toUtf8().toPercentEncoding(" =[];").constData());            \
      abort();                                                                    \
    }                                                                             \
  } while (0)

// Names the fuzzer picks from, so that edits meet the sections and keys the file
// holds: case variants, blanks, a two-byte character whose trail byte is "A"
// (ア) next to one whose trail byte is "a" (ヂ), and one with "]" as trail (ゾ).
const char* const kNames[] = {"a",    "A",  " a\t", "b",      "k",       "K",
                              "祝日", "ア", "ヂ",   "ゾーン", "登録日1", ""};

QString PickName(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return QString::fromUtf8(in.PickValueInArray(kNames));
  const std::string raw = in.ConsumeRandomLengthString(12);
  return DecodeCp932(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
}

QString PickValue(FuzzedDataProvider& in) {
  const std::string raw = in.ConsumeRandomLengthString(in.ConsumeBool() ? 16 : 400);
  if (in.ConsumeBool()) return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  return DecodeCp932(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// What reading a written value must give, worked out apart from the parser.
QString ExpectedRead(const QString& value) {
  QByteArray b = EncodeCp932(value);
  for (char& c : b)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  qsizetype begin = 0, end = b.size();
  while (begin < end && Blank(b[begin])) ++begin;
  while (end > begin && Blank(b[end - 1])) --end;
  b = b.mid(begin, end - begin);
  // One pair of matching quotes, double or single, is taken off, as the Windows
  // profile functions do.
  if (b.size() >= 2 && (b.front() == '"' || b.front() == '\'') && b.back() == b.front())
    b = b.mid(1, b.size() - 2);
  qsizetype cut = 0;
  while (cut < b.size()) {
    const auto c = static_cast<unsigned char>(b[cut]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    qsizetype len = 1;
    if (lead && cut + 1 < b.size()) {
      const auto t = static_cast<unsigned char>(b[cut + 1]);
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) len = 2;
    }
    if (cut + len > zetrin::kProfileValueMaxBytes) break;
    cut += len;
  }
  return DecodeCp932(b.left(cut));
}

// A name as it stands in a line: blanks around it dropped, then line breaks and
// NULs (which cannot stand inside a line) turned into spaces.
QByteArray InLine(const QString& name) {
  QString n = name;
  while (!n.isEmpty() && (n.front() == u' ' || n.front() == u'\t')) n.remove(0, 1);
  while (!n.isEmpty() && (n.back() == u' ' || n.back() == u'\t')) n.chop(1);
  QByteArray b = EncodeCp932(n);
  for (char& c : b)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return b;
}
bool BlankAtEnds(const QByteArray& b) {
  return !b.isEmpty() && (Blank(b.front()) || Blank(b.back()));
}

// Whether a key or section name can stand in the file as itself.
// (Trail bytes of double-byte characters can look like "]" or "[", so these
// look at characters, not bytes.)
bool StorableKey(const QString& key) {
  const QByteArray b = InLine(key);
  return !b.isEmpty() && !BlankAtEnds(b) && !b.startsWith(';') && !b.startsWith('[') &&
         !key.contains(u'=');
}
bool StorableSection(const QString& section) {
  return !BlankAtEnds(InLine(section)) && !section.contains(u']');
}

// Old and new bytes agree but for one stretch in the middle; returns how many
// line ends the old stretch held.
qsizetype ChangedLineEnds(const QByteArray& before, const QByteArray& after) {
  qsizetype prefix = 0;
  const qsizetype shorter = std::min(before.size(), after.size());
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  return before.mid(prefix, before.size() - prefix - suffix).count('\n');
}

void CheckAgainstReread(const ProfileImage& image, const std::vector<QString>& sections,
                        const std::vector<QString>& keys) {
  const QByteArray bytes = image.Bytes();
  const ProfileImage reread = ProfileImage::FromBytes(bytes);
  // Bytes that begin with a byte-order mark, or CP932 bytes that happen to form
  // UTF-8 beyond ASCII, are read as a file from elsewhere. A settings file of
  // ours is neither: it begins with a section header, and its section names are
  // kanji whose CP932 lead bytes cannot start a UTF-8 character.
  if (reread.Source().RewritesFile()) return;
  CHECK(reread.Bytes() == bytes);
  for (const QString& s : sections) {
    CHECK(reread.HasSection(s) == image.HasSection(s));
    CHECK(reread.SectionLines(s) == image.SectionLines(s));
    for (const QString& k : keys) CHECK(reread.Value(s, k) == image.Value(s, k));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string file = in.ConsumeRandomLengthString(4096);
  const QByteArray original(file.data(), static_cast<qsizetype>(file.size()));
  ProfileImage image = ProfileImage::FromBytes(original);
  // A UTF-8 file, or one past a byte-order mark, is held as CP932 from the start;
  // any other file gives back its bytes as they were.
  if (!image.Source().RewritesFile()) CHECK(image.Bytes() == original);

  std::vector<QString> sections, keys;
  for (const char* n : kNames) {
    sections.push_back(QString::fromUtf8(n));
    keys.push_back(QString::fromUtf8(n));
  }
  // Every value cut at 254 bytes, never more.
  for (const QString& s : sections)
    for (const QString& line : image.SectionLines(s))
      CHECK(EncodeCp932(line.section(u'=', 1)).size() <= zetrin::kProfileValueMaxBytes);

  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    const QByteArray before = image.Bytes();
    const QString section = PickName(in);
    sections.push_back(section);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const QString key = PickName(in);
        const QString value = PickValue(in);
        keys.push_back(key);
        g_edit = QStringLiteral("set [%1] %2=%3").arg(section, key, value);
        image.SetValue(section, key, value);
        if (StorableKey(key) && StorableSection(section)) {
          CHECK(image.Value(section, key) == ExpectedRead(value));
          // One line changed or added, or, for a new section, lines at the end.
          CHECK(ChangedLineEnds(before, image.Bytes()) <= 1);
        } else {
          CHECK(image.Bytes() == before);
        }
        break;
      }
      case 1: {
        const QString key = PickName(in);
        keys.push_back(key);
        const bool had = !image.SectionLines(section).isEmpty();
        g_edit = QStringLiteral("delete [%1] %2").arg(section, key);
        image.DeleteKey(section, key);
        const QByteArray after = image.Bytes();
        CHECK(after.size() <= before.size());
        if (after != before) CHECK(had && ChangedLineEnds(before, after) <= 1);
        break;
      }
      case 2: {
        const bool had = image.HasSection(section);
        g_edit = QStringLiteral("delete [%1]").arg(section);
        image.DeleteSection(section);
        CHECK(had == (image.Bytes() != before));
        CHECK(image.Bytes().size() <= before.size());
        break;
      }
      case 3: {
        QStringList lines;
        const int n = in.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < n; ++i) {
          const QString key = PickName(in);
          keys.push_back(key);
          lines << key + u'=' + PickValue(in);
        }
        g_edit = QStringLiteral("replace [%1] %2").arg(section, lines.join(u'|'));
        image.ReplaceSection(section, lines);
        if (StorableSection(section)) {
          CHECK(image.HasSection(section));
          // A single line with a key that can stand reads back as written.
          if (lines.size() == 1 && StorableKey(lines[0].section(u'=', 0, 0)))
            CHECK(image.Value(section, lines[0].section(u'=', 0, 0)) ==
                  ExpectedRead(lines[0].section(u'=', 1)));
        }
        break;
      }
    }
    // Each edit against a fresh read of its bytes for what it touched; everything
    // at the end.
    CheckAgainstReread(image, {section}, {keys.back()});
  }
  std::sort(sections.begin(), sections.end());
  sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  CheckAgainstReread(image, sections, keys);
  return 0;
}
