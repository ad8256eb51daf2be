// The parsed image of a profile file. The file is kept as its lines of bytes, each
// with its own line end, so that a write changes only the lines it must: every
// other line, including lines this parser does not understand and bytes that are
// not valid CP932, goes back to disk unchanged. Names are matched through an index
// of folded names (section -> key -> line), so a full load of ~1,700 keys costs a
// few hash look-ups per key rather than a scan of the file per key.
//
// Decisions where Windows leaves room or does worse:
//  - line ends: CRLF, LF and a last line without an end all read; a line that is
//    written or inserted gets CRLF, every other line keeps the end it had; a lone
//    CR is not a line end (it stays part of the line);
//  - a line is a section header when its first non-blank byte is "[" and a "]"
//    follows; the name is what lies between, blanks trimmed, anything after "]"
//    ignored. A "[" line without "]" is not understood and left alone;
//  - a line whose first non-blank byte is ";" is a comment, never a key;
//  - a key line needs an "=" and a non-empty key before it; "=value" is not
//    understood and left alone;
//  - a new key goes directly after the last key line of its section (after the
//    header when it has none), so blank lines, comments and other lines that
//    follow the keys stay in front of the next section; a new section goes at
//    the end of the file with no blank line before it, as the programs write it;
//  - replacing a section replaces all its lines but the blank lines at its end,
//    which keep the sections apart as before;
//  - the value cut at 254 bytes never splits a double-byte character (Windows can
//    leave half a character, which then reads as a different one);
//  - a section reads whole: there is no section buffer to cut it.
#include "ProfileFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "ProfileCodec.h"
#include "ProfileNames.h"

namespace zetrin {

using profile::CharLength;
using profile::FindSingleByte;
using profile::FoldName;
using profile::NameMap;
using profile::TrimBlanks;

namespace {

// A last line may have no line end.
enum class Eol : unsigned char { kNone, kLf, kCrLf };
constexpr Eol kCrLf = Eol::kCrLf;

QByteArrayView EolBytes(Eol eol) {
  switch (eol) {
    case Eol::kNone:
      break;
    case Eol::kLf:
      return "\n";
    case Eol::kCrLf:
      return "\r\n";
  }
  return {};
}

// Lines read from a file point into the image's copy of the file's bytes (no
// copy per line); a line that is written gets bytes of its own.
struct Line {
  QByteArray text;  // without its line end
  Eol eol = Eol::kNone;
  qsizetype eq = -1;  // position of the "=" of a key line; -1 for other lines
  QByteArray folded_key;
  bool IsKey() const { return eq >= 0; }
};

struct Section {
  Line header;  // empty for the lines before the first header
  bool has_header = false;
  QByteArray folded_name;
  std::vector<Line> body;
  NameMap keys;  // folded key -> first line in body
  qsizetype last_key = -1;

  void RebuildKeys() {
    keys.clear();
    last_key = -1;
    qsizetype count = 0;
    for (const Line& l : body) count += l.IsKey();
    keys.reserve(count);
    // Backwards, so that the first of duplicate keys is the one left in the map.
    for (qsizetype i = static_cast<qsizetype>(body.size()) - 1; i >= 0; --i) {
      if (!body[i].IsKey()) continue;
      keys.insert(body[i].folded_key, i);
      if (last_key < 0) last_key = i;
    }
  }
};

enum class LineKind { kHeader, kKey, kOther };

struct Classified {
  LineKind kind = LineKind::kOther;
  QByteArray folded_name;  // section name or key
  qsizetype eq = -1;
};

// With may_view, names that need no folding are returned as views into text,
// which must then outlive them (the image's copy of the file does).
Classified Classify(QByteArrayView text, bool may_view = false) {
  Classified c;
  qsizetype p = 0;
  while (p < text.size() && profile::IsBlank(text[p])) ++p;
  if (p == text.size()) return c;
  if (text[p] == '[') {
    const qsizetype close = FindSingleByte(text, ']', p + 1);
    if (close < 0) return c;
    c.kind = LineKind::kHeader;
    c.folded_name = FoldName(TrimBlanks(text.sliced(p + 1, close - p - 1)));
    return c;
  }
  if (text[p] == ';') return c;
  // "=" is never part of a double-byte character, so a plain search finds it.
  const void* found = memchr(text.data() + p, '=', static_cast<size_t>(text.size() - p));
  const qsizetype eq = found ? static_cast<const char*>(found) - text.data() : -1;
  if (eq < 0) return c;
  const QByteArrayView key = TrimBlanks(text.sliced(p, eq - p));
  if (key.isEmpty()) return c;
  c.kind = LineKind::kKey;
  c.folded_name = may_view && !profile::NeedsFold(key)
                      ? QByteArray::fromRawData(key.data(), key.size())
                      : FoldName(key);
  c.eq = eq;
  return c;
}

bool IsBlankLine(const Line& line) { return TrimBlanks(line.text).isEmpty(); }

// Line breaks and NULs cannot stand inside a line: each becomes a space.
QByteArray LineSafe(const QString& text) {
  QByteArray bytes = EncodeCp932(text);
  for (char& c : bytes)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return bytes;
}

QString TrimmedName(const QString& name) {
  qsizetype begin = 0, end = name.size();
  while (begin < end && (name[begin] == u' ' || name[begin] == u'\t')) ++begin;
  while (end > begin && (name[end - 1] == u' ' || name[end - 1] == u'\t')) --end;
  return name.sliced(begin, end - begin);
}

// The folded form of a name asked for, as a view that holds until the next
// call for the same kind of name (see FoldQuery).
QByteArray FoldedSection(const QString& name) {
  const QByteArrayView folded = profile::FoldQuery(name, 0).name;
  return QByteArray::fromRawData(folded.data(), folded.size());
}
QByteArray FoldedKey(const QString& name) {
  const QByteArrayView folded = profile::FoldQuery(name, 1).name;
  return QByteArray::fromRawData(folded.data(), folded.size());
}

QByteArray Raw(QByteArrayView bytes) { return QByteArray::fromRawData(bytes.data(), bytes.size()); }

QByteArrayView ValueBytes(const Line& line) {
  QByteArrayView value = TrimBlanks(QByteArrayView(line.text).sliced(line.eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.sliced(1, value.size() - 2);
  return profile::CutAtCharBoundary(value, kProfileValueMaxBytes);
}

QString KeyText(const Line& line) {
  QByteArrayView text(line.text);
  return DecodeCp932(Raw(TrimBlanks(text.first(line.eq))));
}

}  // namespace

struct ProfileImage::Data {
  // The file as read; lines that were not rewritten point into it.
  QByteArray source;
  // sections[0] holds the lines before the first header; it is never looked up.
  std::vector<Section> sections;
  NameMap index;  // folded section name -> first section
  QByteArray end_mark;  // the 0x1A bytes that ended the file
  ProfileSource origin;

  Data() { sections.emplace_back(); }

  void RebuildIndex() {
    index.clear();
    for (qsizetype i = 1; i < static_cast<qsizetype>(sections.size()); ++i)
      if (!index.contains(sections[i].folded_name)) index.insert(sections[i].folded_name, i);
  }

  Section* Find(const QByteArray& folded) {
    const qsizetype at = index.find(folded);
    return at >= 0 ? &sections[at] : nullptr;
  }
  const Section* Find(const profile::FoldedQuery& folded) const {
    const qsizetype at = index.find(folded.name, folded.hash);
    return at >= 0 ? &sections[at] : nullptr;
  }

  // The line that ends the file, which may lack a line end.
  Line* LastLine() {
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
      if (!it->body.empty()) return &it->body.back();
      if (it->has_header) return &it->header;
    }
    return nullptr;
  }
  void EndLastLine() {
    if (Line* last = LastLine(); last && last->eol == Eol::kNone) last->eol = kCrLf;
  }

  Section& AppendSection(const QByteArray& header_text) {
    EndLastLine();
    Section s;
    s.has_header = true;
    s.header.text = header_text;
    s.header.eol = kCrLf;
    s.folded_name = Classify(header_text).folded_name;
    sections.push_back(std::move(s));
    const qsizetype at = static_cast<qsizetype>(sections.size()) - 1;
    if (!index.contains(sections[at].folded_name)) index.insert(sections[at].folded_name, at);
    return sections[at];
  }
};

namespace {

Line MakeLine(QByteArray text) {
  Line line;
  const Classified c = Classify(text);
  line.text = std::move(text);
  line.eol = kCrLf;
  if (c.kind == LineKind::kKey) {
    line.eq = c.eq;
    line.folded_key = c.folded_name;
  }
  return line;
}

}  // namespace

ProfileImage::ProfileImage() : d_(std::make_unique<Data>()) {}
ProfileImage::~ProfileImage() = default;
ProfileImage::ProfileImage(const ProfileImage& other) : d_(std::make_unique<Data>(*other.d_)) {}
ProfileImage& ProfileImage::operator=(const ProfileImage& other) {
  if (this != &other) *d_ = *other.d_;
  return *this;
}
// A moved-from image stays usable (empty): callers may assign to it again.
ProfileImage::ProfileImage(ProfileImage&& other) noexcept : d_(std::move(other.d_)) {
  other.d_ = std::make_unique<Data>();
}
ProfileImage& ProfileImage::operator=(ProfileImage&& other) noexcept {
  if (this != &other) {
    d_ = std::move(other.d_);
    other.d_ = std::make_unique<Data>();
  }
  return *this;
}

namespace {

// Splits bytes into lines: calls line(text, eol) for each.
template <typename F>
void ForEachLine(const char* data, qsizetype size, F&& line) {
  qsizetype pos = 0;
  while (pos < size) {
    const void* nl = memchr(data + pos, '\n', static_cast<size_t>(size - pos));
    qsizetype end = nl ? static_cast<const char*>(nl) - data : size;
    const qsizetype next = nl ? end + 1 : size;
    Eol eol = Eol::kNone;
    if (nl && end > pos && data[end - 1] == '\r') {
      eol = kCrLf;
      --end;
    } else if (nl) {
      eol = Eol::kLf;
    }
    line(QByteArrayView(data + pos, end - pos), eol);
    pos = next;
  }
}

bool IsHeaderLine(QByteArrayView text) {
  qsizetype p = 0;
  while (p < text.size() && profile::IsBlank(text[p])) ++p;
  return p < text.size() && text[p] == '[' && FindSingleByte(text, ']', p + 1) >= 0;
}

// The lines of a UTF-8 text that CP932 cannot hold, counted from 1.
std::vector<int> UnstorableLines(const QString& text) {
  std::vector<int> lines;
  int number = 0;
  for (const QStringView line : QStringView(text).split(u'\n')) {
    ++number;
    if (FirstUnstorable(line.toString()) >= 0) lines.push_back(number);
  }
  return lines;
}

}  // namespace

ProfileImage ProfileImage::FromBytes(const QByteArray& cp932_bytes) {
  ProfileImage image;
  Data& d = *image.d_;
  // Lines point into this. An array that owns its bytes is shared (Qt copies on
  // write); one that merely views memory of the caller's is copied.
  // (data_ptr() only reads here; Qt 6.4 has no const form of it.)
  const bool owns = const_cast<QByteArray&>(cp932_bytes).data_ptr().d_ptr() != nullptr;
  d.source = owns ? cp932_bytes : QByteArray(cp932_bytes.constData(), cp932_bytes.size());
  QByteArrayView body(d.source);
  if (body.startsWith("\xEF\xBB\xBF")) {
    d.origin.byte_order_mark = true;
    body = body.sliced(3);
  }
  qsizetype body_end = body.size();
  while (body_end > 0 && body[body_end - 1] == '\x1A') --body_end;
  if (body_end < body.size()) {
    d.origin.end_of_file_mark = true;
    d.end_mark = body.sliced(body_end).toByteArray();
    body = body.first(body_end);
  }
  if (profile::IsUtf8Text(body)) {
    const QString text = QString::fromUtf8(body);
    QByteArray cp932 = EncodeCp932(text);
    // CP932 that reads as UTF-8 again would be other text at the next read:
    // such bytes are taken as the CP932 they are as well.
    if (!profile::IsUtf8Text(cp932)) {
      d.origin.utf8 = true;
      d.origin.unstorable_lines = UnstorableLines(text);
      d.source = std::move(cp932);
      body = QByteArrayView(d.source);
    }
  }
  const char* data = body.data();
  const qsizetype size = body.size();
  // A first pass counts the lines of each section, so that each section's lines
  // are allocated once.
  std::vector<qsizetype> counts{0};
  ForEachLine(data, size, [&](QByteArrayView text, Eol) {
    if (IsHeaderLine(text))
      counts.push_back(0);
    else
      ++counts.back();
  });
  d.sections.reserve(counts.size());
  d.sections[0].body.reserve(counts[0]);
  Section* current = &d.sections[0];
  ForEachLine(data, size, [&](QByteArrayView text, Eol eol) {
    Line line;
    line.text = QByteArray::fromRawData(text.data(), text.size());
    line.eol = eol;
    Classified c = Classify(text, /*may_view=*/true);
    if (c.kind == LineKind::kHeader) {
      d.sections.emplace_back();
      current = &d.sections.back();
      current->body.reserve(counts[d.sections.size() - 1]);
      current->has_header = true;
      current->header = std::move(line);
      current->folded_name = std::move(c.folded_name);
      return;
    }
    if (c.kind == LineKind::kKey) {
      line.eq = c.eq;
      line.folded_key = std::move(c.folded_name);
    }
    current->body.push_back(std::move(line));
  });
  for (Section& s : d.sections) s.RebuildKeys();
  d.RebuildIndex();
  return image;
}

QString ProfileImage::Value(const QString& section, const QString& key) const {
  const Section* s = d_->Find(profile::FoldQuery(section, 0));
  if (!s) return {};
  const profile::FoldedQuery folded_key = profile::FoldQuery(key, 1);
  const qsizetype at = s->keys.find(folded_key.name, folded_key.hash);
  if (at < 0) return {};
  return DecodeCp932(Raw(ValueBytes(s->body[at])));
}

QStringList ProfileImage::SectionLines(const QString& section) const {
  QStringList lines;
  const Section* s = d_->Find(profile::FoldQuery(section, 0));
  if (!s) return lines;
  for (const Line& line : s->body) {
    if (line.IsKey()) {
      lines.append(KeyText(line) + u'=' + DecodeCp932(Raw(ValueBytes(line))));
      continue;
    }
    // A line without "=" belongs to the section all the same: hand-kept date
    // lists hold bare dates, and the reader of a section takes the whole line.
    const QByteArrayView text = TrimBlanks(line.text);
    if (text.isEmpty() || text.front() == ';' || text.contains('=')) continue;
    lines.append(DecodeCp932(Raw(text)));
  }
  return lines;
}

bool ProfileImage::HasSection(const QString& section) const {
  return d_->Find(profile::FoldQuery(section, 0)) != nullptr;
}

const ProfileSource& ProfileImage::Source() const { return d_->origin; }

namespace {

QString LineList(const std::vector<int>& lines) {
  QStringList numbers;
  for (int n : lines) numbers << QString::number(n);
  return numbers.join(QStringLiteral(", "));
}

}  // namespace

QString SourceNotice(const ProfileImage& image) {
  const ProfileSource& source = image.Source();
  QStringList told;
  if (source.utf8)
    told << QStringLiteral("設定ファイルは UTF-8 で書かれています。そのまま読み、最初の保存でファイル全体を CP932 で書き直します。");
  if (!source.unstorable_lines.empty())
    told << QStringLiteral("設定ファイルの %1 行目には CP932 にない文字があるため、このファイルには保存できません。"
                           "CP932 にある文字に直してください。")
                .arg(LineList(source.unstorable_lines));
  if (const std::vector<int> lines = image.Utf8Lines(); !lines.empty())
    told << QStringLiteral("設定ファイルの %1 行目は UTF-8 で、ほかの行は CP932 です。これらの行は文字化けして読まれます。"
                           "ファイル全体を一つの文字コードで保存し直してください。")
                .arg(LineList(lines));
  return told.join(u'\n');
}

std::vector<int> ProfileImage::Utf8Lines() const {
  std::vector<int> found;
  if (d_->origin.utf8) return found;
  int number = 0;
  const auto look = [&](const Line& line) {
    ++number;
    if (profile::IsUtf8Text(line.text)) found.push_back(number);
  };
  for (const Section& s : d_->sections) {
    if (s.has_header) look(s.header);
    for (const Line& l : s.body) look(l);
  }
  return found;
}

void ProfileImage::SetValue(const QString& section, const QString& key, const QString& value) {
  const QByteArray key_bytes = LineSafe(TrimmedName(key));
  const QByteArray line_text = key_bytes + '=' + LineSafe(value);
  Line line = MakeLine(line_text);
  // A key that would not read back as this key (empty, or with "=" in it, or
  // starting like a comment or a header) cannot be stored.
  if (!line.IsKey() || line.folded_key != FoldName(key_bytes)) return;
  Section* s = d_->Find(FoldedSection(section));
  if (!s) {
    const QByteArray header = '[' + LineSafe(TrimmedName(section)) + ']';
    if (Classify(header).folded_name != FoldedSection(section)) return;
    s = &d_->AppendSection(header);
  }
  if (const qsizetype at = s->keys.find(line.folded_key); at >= 0) {
    // Keep the key as the file spells it, with its spacing up to the "=".
    Line& old = s->body[at];
    old.text = QByteArrayView(old.text).first(old.eq + 1).toByteArray() + LineSafe(value);
    old.eol = kCrLf;
    return;
  }
  const qsizetype at = s->last_key + 1;
  Line& before = at == 0 ? s->header : s->body[at - 1];
  if (before.eol == Eol::kNone) before.eol = kCrLf;
  s->body.insert(s->body.begin() + at, std::move(line));
  // Only non-key lines follow the last key line, so no key index moves.
  s->keys.insert(s->body[at].folded_key, at);
  s->last_key = at;
}

void ProfileImage::DeleteKey(const QString& section, const QString& key) {
  Section* s = d_->Find(FoldedSection(section));
  if (!s) return;
  const qsizetype at = s->keys.find(FoldedKey(key));
  if (at < 0) return;
  s->body.erase(s->body.begin() + at);
  s->RebuildKeys();
}

// Every section of the name goes, so that a second copy in a hand-made file
// cannot bring back what the first one held.
void ProfileImage::DeleteSection(const QString& section) {
  const QByteArray folded = FoldedSection(section);
  if (d_->index.find(folded) < 0) return;
  DropSectionsAfter(folded, 0);
}

void ProfileImage::DropSectionsAfter(const QByteArray& folded, qsizetype keep) {
  auto& all = d_->sections;
  qsizetype out = 1;
  for (qsizetype i = 1; i < static_cast<qsizetype>(all.size()); ++i) {
    const bool drop = i > keep && all[i].folded_name == folded;
    if (!drop) {
      if (out != i) all[out] = std::move(all[i]);
      ++out;
    }
  }
  all.resize(static_cast<size_t>(out));
  d_->RebuildIndex();
}

void ProfileImage::ReplaceSection(const QString& section, const QStringList& lines) {
  std::vector<Line> body;
  body.reserve(static_cast<size_t>(lines.size()));
  for (const QString& text : lines) {
    Line line = MakeLine(LineSafe(text));
    // A header among the lines would split the section in two on the next read.
    if (Classify(line.text).kind == LineKind::kHeader) continue;
    body.push_back(std::move(line));
  }
  Section* s = d_->Find(FoldedSection(section));
  if (!s) {
    const QByteArray header = '[' + LineSafe(TrimmedName(section)) + ']';
    if (Classify(header).folded_name != FoldedSection(section)) return;
    s = &d_->AppendSection(header);
  }
  qsizetype keep_from = static_cast<qsizetype>(s->body.size());
  while (keep_from > 0 && IsBlankLine(s->body[keep_from - 1])) --keep_from;
  std::vector<Line> trailing(std::make_move_iterator(s->body.begin() + keep_from),
                             std::make_move_iterator(s->body.end()));
  if (!body.empty() && s->header.eol == Eol::kNone) s->header.eol = kCrLf;
  s->body = std::move(body);
  for (Line& l : trailing) s->body.push_back(std::move(l));
  s->RebuildKeys();
  // Later copies of the section would still be read by a tool that merges them.
  const QByteArray folded = s->folded_name;
  const qsizetype first = d_->index.find(folded);
  DropSectionsAfter(folded, first);
}

QByteArray ProfileImage::Bytes() const {
  qsizetype total = 0;
  for (const Section& s : d_->sections) {
    if (s.has_header) total += s.header.text.size() + EolBytes(s.header.eol).size();
    for (const Line& l : s.body) total += l.text.size() + EolBytes(l.eol).size();
  }
  QByteArray out;
  out.reserve(total + d_->end_mark.size());
  for (const Section& s : d_->sections) {
    if (s.has_header) out.append(s.header.text).append(EolBytes(s.header.eol));
    for (const Line& l : s.body) out.append(l.text).append(EolBytes(l.eol));
  }
  out.append(d_->end_mark);
  return out;
}

}  // namespace zetrin
