/*
 * Spells out characters that a display leaves out, and reads or tidies a start-up delay. The
 * tidying goes through the parsing, so both accept the same texts, and what the parsing refuses
 * comes back untouched.
 */
#include "EntryText.h"

#include <QChar>

namespace zetrin {

namespace {

bool IsUnseen(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return true;
  // Format characters (zero-width spaces and joiners, direction marks, the
  // byte-order mark) and the line and paragraph separators draw nothing.
  const QChar::Category cat = QChar::category(c);
  return cat == QChar::Other_Format || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

}  // namespace

QString ShownText(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text[i].unicode();
    qsizetype n = 1;
    // A surrogate pair is judged as one character and copied as two units; a lone surrogate is
    // copied as it stands.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      n = 2;
    }
    if (!IsUnseen(c))
      out += text.sliced(i, n);
    else
      out += (c < 0x100 ? QStringLiteral("(0x%1)") : QStringLiteral("(U+%1)"))
                 .arg(QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(c < 0x100 ? 2 : 4, u'0'));
    i += n;
  }
  return out;
}

std::optional<int> DelaySeconds(QStringView text) {
  const QString t = text.toString().normalized(QString::NormalizationForm_KC).trimmed();
  // Five digits reach 99999 at most, so the sum cannot overflow before the range check; "00004"
  // gives 4, "000004" nothing.
  if (t.isEmpty() || t.size() > 5) return std::nullopt;
  int v = 0;
  for (QChar c : t) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c.unicode() - u'0');
  }
  if (v > kMaxDelaySeconds) return std::nullopt;
  return v;
}

QString HalfWidthDelay(const QString& text) {
  const auto v = DelaySeconds(text);
  return v ? QString::number(*v) : text;
}

}  // namespace zetrin
