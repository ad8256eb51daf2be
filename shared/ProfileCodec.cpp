#include "ProfileCodec.h"

#include <errno.h>
#include <iconv.h>

#include <QString>
#include <QtEndian>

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

}  // namespace
}  // namespace profile

QString DecodeCp932(const QByteArray& bytes) {
  using namespace profile;
  if (IsAscii(bytes)) return QString::fromLatin1(bytes);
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

QByteArray EncodeCp932(const QString& text) {
  using namespace profile;
  bool ascii = true;
  for (QChar c : text)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return text.toLatin1();
  Converter& conv = Encoder();
  QByteArray out(text.size() * 2, Qt::Uninitialized);
  if (!conv.ok()) {
    for (qsizetype i = 0; i < text.size(); ++i)
      out[i] = text[i].unicode() < 0x80 ? static_cast<char>(text[i].unicode()) : '?';
    out.truncate(text.size());
    return out;
  }
  conv.Reset();
  char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
  size_t in_left = static_cast<size_t>(text.size()) * 2;
  char* out_ptr = out.data();
  size_t out_left = static_cast<size_t>(out.size());
  while (in_left > 0) {
    if (conv.Convert(&in, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || out_left < 1) {
      const qsizetype used = out_ptr - out.data();
      out.resize(out.size() * 2 + 8);
      out_ptr = out.data() + used;
      out_left = static_cast<size_t>(out.size() - used);
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) break;
    // A character without a CP932 form, or a lone surrogate: one '?' for it.
    size_t skip = 2;
    const char16_t unit = *reinterpret_cast<const char16_t*>(in);
    if (QChar::isHighSurrogate(unit) && in_left >= 4 &&
        QChar::isLowSurrogate(*reinterpret_cast<const char16_t*>(in + 2)))
      skip = 4;
    *out_ptr++ = '?';
    --out_left;
    in += skip;
    in_left -= skip;
    conv.Reset();
  }
  out.truncate(out_ptr - out.data());
  return out;
}

}  // namespace zetrin
