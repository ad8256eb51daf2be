#include "TimeText.h"

#include <QRegularExpression>
#include <QTime>

namespace zetrin {

TimeOfDay TimeOfDay::FromQTime(const QTime& time) {
  return TimeOfDay(time.hour(), time.minute(), time.second());
}

namespace {

QString Normalise(QStringView text) {
  // NFKC maps full-width digits, ":" "/" "-" and the ideographic space to ASCII.
  return text.toString().normalized(QString::NormalizationForm_KC).trimmed();
}

std::optional<TimeOfDay> MatchTime(const QString& text) {
  // A 12-hour mark: 午前/午後 ahead of the time, AM/PM after it, as a Japanese
  // system's parser takes them.
  static const QRegularExpression half(
      QStringLiteral(R"(^(?:(午前|午後)\s*(.+)|(.+?)\s*(AM|PM))$)"),
      QRegularExpression::CaseInsensitiveOption);
  QString s = text;
  int half_day = -1;  // 0 morning, 1 afternoon
  if (const auto h = half.match(s); h.hasMatch()) {
    if (h.capturedLength(1) > 0) {
      half_day = h.captured(1) == QStringLiteral("午後") ? 1 : 0;
      s = h.captured(2);
    } else {
      half_day = h.captured(4).compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0 ? 1 : 0;
      s = h.captured(3);
    }
  }
  static const QRegularExpression colon(QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?$)"));
  static const QRegularExpression kanji(QStringLiteral(R"(^(\d{1,2})時(\d{1,2})分(?:(\d{1,2})秒)?$)"));
  auto m = colon.match(s);
  if (!m.hasMatch()) m = kanji.match(s);
  if (!m.hasMatch()) return std::nullopt;
  int h = m.captured(1).toInt();
  const int mi = m.captured(2).toInt();
  const int se = m.capturedLength(3) > 0 ? m.captured(3).toInt() : 0;
  if (half_day >= 0) {
    // 午前0時 and 午後0時 are written as well as 12: both mean the same half.
    if (h > 12) return std::nullopt;
    h = h % 12 + (half_day == 1 ? 12 : 0);
  }
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  return TimeOfDay(h, mi, se);
}

std::optional<QDate> MatchDate(const QString& s) {
  static const QRegularExpression re(QStringLiteral(R"(^(\d{4})([/-])(\d{1,2})\2(\d{1,2})$)"));
  const auto m = re.match(s);
  if (!m.hasMatch()) return std::nullopt;
  const int y = m.captured(1).toInt();
  if (y < 1000) return std::nullopt;
  QDate d(y, m.captured(3).toInt(), m.captured(4).toInt());
  if (!d.isValid()) return std::nullopt;
  return d;
}

// The forms the settings file holds in practice, "h:mm", "h:mm:ss" and
// "yyyy/m/d", read straight from plain ASCII: normalisation leaves such text as
// it is and the patterns below accept exactly what the expressions do, so only
// other texts need the full parse. nullopt: not one of these forms.
struct DigitRun {
  int value = 0;
  qsizetype length = 0;
};

DigitRun Digits(QStringView s, qsizetype at, qsizetype most) {
  DigitRun run;
  while (at + run.length < s.size() && run.length < most) {
    const char16_t c = s[at + run.length].unicode();
    if (c < u'0' || c > u'9') break;
    run.value = run.value * 10 + (c - u'0');
    ++run.length;
  }
  return run;
}

std::optional<ParsedDateTime> ParsePlainForms(QStringView text) {
  qsizetype begin = 0, end = text.size();
  for (qsizetype i = 0; i < end; ++i)
    if (text[i].unicode() >= 0x80) return std::nullopt;
  // QString::trimmed's white space, within ASCII.
  const auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (begin < end && blank(text[begin].unicode())) ++begin;
  while (end > begin && blank(text[end - 1].unicode())) --end;
  const QStringView s = text.sliced(begin, end - begin);
  const DigitRun first = Digits(s, 0, 4);
  if (first.length == 0 || first.length >= s.size()) return std::nullopt;
  const char16_t separator = s[first.length].unicode();
  if (separator == u':' && first.length <= 2) {
    const DigitRun minute = Digits(s, first.length + 1, 2);
    qsizetype at = first.length + 1 + minute.length;
    if (minute.length == 0) return std::nullopt;
    DigitRun second;
    if (at < s.size()) {
      if (s[at] != u':') return std::nullopt;
      second = Digits(s, at + 1, 2);
      if (second.length == 0) return std::nullopt;
      at += 1 + second.length;
    }
    if (at != s.size()) return std::nullopt;
    if (first.value > 23 || minute.value > 59 || second.value > 59) return std::nullopt;
    return ParsedDateTime{std::nullopt, TimeOfDay(first.value, minute.value, second.value)};
  }
  if ((separator == u'/' || separator == u'-') && first.length == 4) {
    const DigitRun month = Digits(s, 5, 2);
    qsizetype at = 5 + month.length;
    if (month.length == 0 || at >= s.size() || s[at] != separator) return std::nullopt;
    const DigitRun day = Digits(s, at + 1, 2);
    if (day.length == 0 || at + 1 + day.length != s.size()) return std::nullopt;
    if (first.value < 1000) return std::nullopt;
    const QDate d(first.value, month.value, day.value);
    if (!d.isValid()) return std::nullopt;
    return ParsedDateTime{d, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ParsedDateTime> ParseDateTimeText(QStringView text) {
  if (auto plain = ParsePlainForms(text)) return plain;
  const QString s = Normalise(text);
  if (s.isEmpty()) return std::nullopt;
  if (auto t = MatchTime(s)) return ParsedDateTime{std::nullopt, t};
  if (auto d = MatchDate(s)) return ParsedDateTime{d, std::nullopt};
  const qsizetype space = s.indexOf(QLatin1Char(' '));
  if (space > 0) {
    auto d = MatchDate(s.left(space));
    auto t = MatchTime(s.mid(space + 1).trimmed());
    if (d && t) return ParsedDateTime{d, t};
  }
  return std::nullopt;
}

std::optional<TimeOfDay> ParseTimeOfDay(QStringView text) {
  auto p = ParseDateTimeText(text);
  if (!p) return std::nullopt;
  return p->time.value_or(TimeOfDay());
}

std::optional<QDate> ParseDate(QStringView text) {
  auto p = ParseDateTimeText(text);
  if (!p) return std::nullopt;
  return p->date;
}

bool IsDateOrTime(QStringView text) { return ParseDateTimeText(text).has_value(); }

QString FormatHMM(TimeOfDay t) {
  return QStringLiteral("%1:%2").arg(t.Hour()).arg(t.Minute(), 2, 10, QLatin1Char('0'));
}

QString FormatHMMSS(TimeOfDay t) {
  return QStringLiteral("%1:%2:%3")
      .arg(t.Hour())
      .arg(t.Minute(), 2, 10, QLatin1Char('0'))
      .arg(t.Second(), 2, 10, QLatin1Char('0'));
}

QString FormatHHMMSS(TimeOfDay t) {
  return QStringLiteral("%1:%2:%3")
      .arg(t.Hour(), 2, 10, QLatin1Char('0'))
      .arg(t.Minute(), 2, 10, QLatin1Char('0'))
      .arg(t.Second(), 2, 10, QLatin1Char('0'));
}

QString FormatDate(const QDate& d) {
  return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

}  // namespace zetrin
