#pragma once

// Byte-level helpers for CP932 text as it stands in the settings file. The file is
// handled as bytes so that lines nobody changes go back to disk exactly as they
// came, including bytes that are not valid CP932.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace zetrin::profile {

// CP932 double-byte characters: a lead byte followed by a trail byte. Trail bytes
// overlap ASCII ('[' ']' '\' and the letters), so every scan of a line must step
// over whole characters.
constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
constexpr bool IsTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Length of the character that starts at bytes[i]: 2 for a lead byte with a valid
// trail byte after it, 1 otherwise (a stray lead byte counts on its own).
inline qsizetype CharLength(QByteArrayView bytes, qsizetype i) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  if (IsLeadByte(c) && i + 1 < bytes.size() &&
      IsTrailByte(static_cast<unsigned char>(bytes[i + 1])))
    return 2;
  return 1;
}

// The longest prefix of at most max_bytes that does not end inside a character.
QByteArrayView CutAtCharBoundary(QByteArrayView bytes, qsizetype max_bytes);

// Position of the first single-byte character c (not a trail byte), or -1.
qsizetype FindSingleByte(QByteArrayView bytes, char c, qsizetype from = 0);

// Name matching key: ASCII letters folded to lower case, everything else (trail
// bytes included) left alone, so Japanese names compare exactly.
QByteArray FoldName(QByteArrayView bytes);
// Whether FoldName would change anything.
bool NeedsFold(QByteArrayView bytes);

// CP932 bytes of text into *out (iconv's mapping; "?" for a character without a
// CP932 form). line_safe turns CR, LF and NUL into spaces, which cannot stand
// inside a line; fold folds ASCII letters as FoldName does.
void EncodeName(QStringView text, bool line_safe, bool fold, QByteArray* out);
// The same into a buffer of at least 2 * text.size() bytes; returns the end.
char* EncodeName(QStringView text, bool line_safe, bool fold, char* out);

// Whether bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates) with at least one character of three or four bytes, as every
// Japanese character is. CP932 text with a double-byte character almost never
// is: its lead bytes 0x81-0x9F stand where UTF-8 allows only a continuation
// byte; and half-width katakana alone, which can pair into two-byte UTF-8
// ("ﾃｽ" is C3 BD), never makes a sequence of three.
bool IsUtf8Text(QByteArrayView bytes);

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
QByteArrayView TrimBlanks(QByteArrayView bytes);

}  // namespace zetrin::profile
