#include "ProfileCodec.h"

#include <errno.h>
#include <iconv.h>

#include <QString>
#include <QtEndian>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ProfileFile.h"

namespace zetrin {
namespace profile {

QByteArrayView CutAtCharBoundary(QByteArrayView bytes, qsizetype max_bytes) {
  if (bytes.size() <= max_bytes) return bytes;
  qsizetype end = 0;
  while (end < bytes.size()) {
    const qsizetype len = CharLength(bytes, end);
    if (end + len > max_bytes) break;
    end += len;
  }
  return bytes.first(end);
}

qsizetype FindSingleByte(QByteArrayView bytes, char c, qsizetype from) {
  for (qsizetype i = from; i < bytes.size(); i += CharLength(bytes, i))
    if (bytes[i] == c) return i;
  return -1;
}

QByteArray FoldName(QByteArrayView bytes) {
  QByteArray folded(bytes.data(), bytes.size());
  char* p = folded.data();
  for (qsizetype i = 0; i < folded.size();) {
    const qsizetype len = CharLength(bytes, i);
    if (len == 1 && p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + ('a' - 'A'));
    i += len;
  }
  return folded;
}

namespace {

// Whether any of the eight bytes is 'A'..'Z' or beyond ASCII (a lead byte, or a
// trail byte that may look like a letter).
constexpr bool AnyCapitalOrHigh(std::uint64_t w) {
  constexpr std::uint64_t ones = ~0ull / 255;
  const std::uint64_t low7 = w & (ones * 127);
  const std::uint64_t capital = (ones * (127 + 'Z' + 1) - low7) & ~w & (low7 + ones * (127 - ('A' - 1)));
  return ((capital | w) & (ones * 128)) != 0;
}

std::uint64_t Word(const unsigned char* p, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

}  // namespace

bool NeedsFold(QByteArrayView bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  // Names of plain ASCII without capitals ("0-3-7") are told eight bytes at a
  // time, in words that may overlap.
  bool plain;
  if (n >= 8) {
    plain = !AnyCapitalOrHigh(Word(b + n - 8, 8));
    for (qsizetype i = 0; plain && i + 8 < n; i += 8) plain = !AnyCapitalOrHigh(Word(b + i, 8));
  } else if (n >= 4) {
    plain = !AnyCapitalOrHigh(Word(b, 4) | Word(b + n - 4, 4) << 32);
  } else {
    plain = false;
  }
  if (plain) return false;
  // Otherwise one pass over the characters. After a lead byte the next byte is
  // skipped even when it is no trail byte: such a byte is neither a letter nor a
  // lead byte, so alone it would change nothing.
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = b[i];
    if (c >= 'A' && c <= 'Z') return true;
    i += IsLeadByte(c) ? 2 : 1;
  }
  return false;
}

bool IsUtf8Text(QByteArrayView bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  bool wide = false;
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    qsizetype len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n || b[i + 1] < lo || b[i + 1] > hi) return false;
    for (qsizetype k = 2; k < len; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return false;
    wide = wide || len >= 3;
    i += len;
  }
  return wide;
}

QByteArrayView TrimBlanks(QByteArrayView bytes) {
  qsizetype begin = 0, end = bytes.size();
  while (begin < end && IsBlank(bytes[begin])) ++begin;
  // A trail byte is never a space or a tab, so trimming from the right is safe.
  while (end > begin && IsBlank(bytes[end - 1])) --end;
  return bytes.sliced(begin, end - begin);
}

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// iconv descriptors keep state and are not thread-safe: one pair per thread,
// opened once, because opening costs far more than converting a short name.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
  size_t Convert(char** in, size_t* in_left, char** out, size_t* out_left) {
    return iconv(cd_, in, in_left, out, out_left);
  }

 private:
  iconv_t cd_;
};

Converter& Decoder() {
  thread_local Converter decoder(kUtf16, "CP932");
  return decoder;
}
Converter& Encoder() {
  thread_local Converter encoder("CP932", kUtf16);
  return encoder;
}

bool IsAscii(QByteArrayView bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// CP932 is stateless, so a text converts character by character exactly as it
// does whole. Each character is asked of iconv once per thread and remembered:
// 0 not asked yet, 0x100 | b for one byte b, lead << 8 | trail for two bytes.
std::uint16_t AskIconv(char16_t c) {
  constexpr std::uint16_t kUnknown = 0x100 | '?';
  Converter& conv = Encoder();
  if (!conv.ok()) return kUnknown;
  conv.Reset();
  char16_t unit = c;
  char* in = reinterpret_cast<char*>(&unit);
  size_t in_left = 2;
  unsigned char out[4];
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;
  if (conv.Convert(&in, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0)
    return kUnknown;
  const size_t n = sizeof out - out_left;
  if (n == 1) return static_cast<std::uint16_t>(0x100 | out[0]);
  if (n == 2) return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
  return kUnknown;
}

std::uint16_t* EncodeTable() {
  thread_local std::unique_ptr<std::uint16_t[]> table(new std::uint16_t[0x10000]());
  return table.get();
}

}  // namespace

void EncodeName(QStringView text, bool line_safe, bool fold, QByteArray* out) {
  out->resize(text.size() * 2);
  out->truncate(EncodeName(text, line_safe, fold, out->data()) - out->data());
}

char* EncodeName(QStringView text, bool line_safe, bool fold, char* p) {
  std::uint16_t* table = nullptr;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    char single;
    if (c < 0x80) {
      single = static_cast<char>(c);
    } else if (QChar::isSurrogate(c)) {
      // No CP932 form: one '?' for a pair, and for a lone half.
      if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
          QChar::isLowSurrogate(text[i + 1].unicode()))
        ++i;
      single = '?';
    } else {
      if (!table) table = EncodeTable();
      std::uint16_t& e = table[c];
      if (e == 0) e = AskIconv(c);
      if (e >= 0x200) {
        *p++ = static_cast<char>(e >> 8);
        *p++ = static_cast<char>(e & 0xFF);
        continue;
      }
      single = static_cast<char>(e & 0xFF);
    }
    if (line_safe && (single == '\r' || single == '\n' || single == '\0')) single = ' ';
    if (fold && single >= 'A' && single <= 'Z') single = static_cast<char>(single + ('a' - 'A'));
    *p++ = single;
  }
  return p;
}

}  // namespace profile

namespace profile {
namespace {

// The whole text through iconv at once; a byte that does not convert becomes
// U+FFFD and conversion goes on with the next byte.
QString StreamDecode(const QByteArray& bytes) {
  Converter& conv = Decoder();
  // Every CP932 character, and every byte that does not convert, gives one UTF-16
  // unit, so the output never needs more units than there are input bytes.
  QString out(bytes.size(), Qt::Uninitialized);
  if (!conv.ok()) {
    // Without the converter only ASCII is certain; the rest is marked unreadable.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      out[i] = c < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
    }
    return out;
  }
  conv.Reset();
  char* in = const_cast<char*>(bytes.constData());
  size_t in_left = static_cast<size_t>(bytes.size());
  char* out_ptr = reinterpret_cast<char*>(out.data());
  size_t out_left = static_cast<size_t>(out.size()) * 2;
  while (in_left > 0) {
    if (conv.Convert(&in, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || out_left < 2) {
      // Not expected for CP932, but a converter that maps to surrogate pairs must
      // not lose text.
      const qsizetype used = (out_ptr - reinterpret_cast<char*>(out.data())) / 2;
      out.resize(out.size() * 2 + 8);
      out_ptr = reinterpret_cast<char*>(out.data()) + used * 2;
      out_left = static_cast<size_t>(out.size() - used) * 2;
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) break;
    const char16_t replacement = QChar::ReplacementCharacter;
    memcpy(out_ptr, &replacement, 2);
    out_ptr += 2;
    out_left -= 2;
    ++in;
    --in_left;
    conv.Reset();
  }
  out.truncate((out_ptr - reinterpret_cast<char*>(out.data())) / 2);
  return out;
}

// One character of CP932 (one byte or a lead and trail byte) through iconv.
// Returns the UTF-16 unit, kNoChar when it does not convert, kAskStream when
// it converts to something other than one unit.
constexpr char16_t kNoChar = 0xFFFF;
constexpr char16_t kAskStream = 0xFFFE;
char16_t AskIconvDecode(const char* bytes, size_t size) {
  Converter& conv = Decoder();
  if (!conv.ok()) return kNoChar;
  conv.Reset();
  char* in = const_cast<char*>(bytes);
  size_t in_left = size;
  char16_t out[4];
  char* out_ptr = reinterpret_cast<char*>(out);
  size_t out_left = sizeof out;
  if (conv.Convert(&in, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0)
    return kNoChar;
  if (sizeof out - out_left != 2) return kAskStream;
  return out[0] == kNoChar || out[0] == kAskStream ? kAskStream : out[0];
}

// Per thread, as for encoding: 0 not asked yet, else the unit, kNoChar or kAskStream.
struct DecodeTables {
  std::unique_ptr<char16_t[]> pairs{new char16_t[0x10000]()};  // lead << 8 | trail
  char16_t singles[0x100] = {};
};
DecodeTables& Tables() {
  thread_local DecodeTables tables;
  return tables;
}

}  // namespace
}  // namespace profile

QString DecodeCp932(const QByteArray& bytes) {
  using namespace profile;
  // Most values of a settings file are one digit ("0", "1", a delay): those
  // share one string each instead of allocating their own.
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) {
    static const std::array<QString, 0x80> kOneCharacter = [] {
      std::array<QString, 0x80> all;
      for (char16_t c = 0; c < 0x80; ++c) all[c] = QString(QChar(c));
      return all;
    }();
    return kOneCharacter[static_cast<unsigned char>(bytes[0])];
  }
  if (IsAscii(bytes)) return QString::fromLatin1(bytes);
  // CP932 is stateless, so character by character gives what the whole text
  // through iconv gives, with a table lookup per character after the first time.
  DecodeTables& t = Tables();
  QString out(bytes.size(), Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  const char* b = bytes.constData();
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    if (IsLeadByte(c) && i + 1 < n && IsTrailByte(static_cast<unsigned char>(b[i + 1]))) {
      char16_t& e = t.pairs[c << 8 | static_cast<unsigned char>(b[i + 1])];
      if (e == 0) e = AskIconvDecode(b + i, 2);
      if (e == kAskStream) return StreamDecode(bytes);
      if (e != kNoChar) {
        *o++ = e;
        i += 2;
        continue;
      }
      // A pair that does not convert: the lead byte alone, then the next byte.
    }
    char16_t& e = t.singles[c];
    if (e == 0) e = AskIconvDecode(b + i, 1);
    if (e == kAskStream) return StreamDecode(bytes);
    *o++ = e == kNoChar ? char16_t(QChar::ReplacementCharacter) : e;
    ++i;
  }
  out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
  return out;
}

QByteArray EncodeCp932(const QString& text) {
  QByteArray out;
  profile::EncodeName(text, /*line_safe=*/false, /*fold=*/false, &out);
  return out;
}

}  // namespace zetrin

namespace zetrin {

qsizetype FirstUnstorable(const QString& text) {
  if (DecodeCp932(EncodeCp932(text)) == text) return -1;
  // Character by character (a surrogate pair as one), to name the one that changes.
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(i, n);
    if (DecodeCp932(EncodeCp932(one)) != one) return i;
    i += n;
  }
  return -1;
}

}  // namespace zetrin
