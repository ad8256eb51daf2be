#include "PageChecks.h"

#include "EntryText.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kDays = s::kDayClassCount;
constexpr int kPeriods = s::kPeriodCount;
constexpr int kEntries = s::kTimedEntryCount;

const std::array<QString, kDays> kCheckClassLabels = {
    QStringLiteral("月曜 "), QStringLiteral("火曜 "), QStringLiteral("水曜 "),
    QStringLiteral("木曜 "), QStringLiteral("金曜 "), QStringLiteral("土曜 "),
    QStringLiteral("日曜 "), QStringLiteral("祝日 "), QStringLiteral("不在 ")};

// Seconds from the working day's start, so that times compare in the order of
// the working day: those after the day start first, then the early hours up to
// and including it.
int WorkingDaySeconds(TimeOfDay t, TimeOfDay day_start) {
  const int d = t.Seconds() - day_start.Seconds();
  return d > 0 ? d : d + TimeOfDay::kSecondsPerDay;
}

// The first period of the timetable that cannot be meant: an end that comes
// before its own start, or two periods of a day that overlap. A start without
// an end (or the reverse) is allowed: the plan links them across days.
QString TimetableOrderFault(const Texts<kTimeBoxCount>& boxes, const QString& text10) {
  const TimeOfDay day_start = DayStartOf(text10);
  for (int c = 0; c < kDays; ++c) {
    struct Span {
      int period, from, to;
    };
    std::vector<Span> spans;
    for (int p = 0; p < kPeriods; ++p) {
      const auto start = ParseTimeOfDay(boxes[TimeBoxIndex(0, c, p)]);
      const auto end = ParseTimeOfDay(boxes[TimeBoxIndex(1, c, p)]);
      if (!start || !end) continue;
      const int from = WorkingDaySeconds(*start, day_start);
      const int to = WorkingDaySeconds(*end, day_start);
      if (to <= from)
        return QStringLiteral("%1の%2番目: 終了時刻 %3 が開始時刻 %4 より前です (1日の開始時刻 %5 から数えて)。")
            .arg(settings::kDayClassNames[c])
            .arg(p + 1)
            .arg(boxes[TimeBoxIndex(1, c, p)], boxes[TimeBoxIndex(0, c, p)], FormatHMM(day_start));
      spans.push_back({p, from, to});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i].from < spans[i - 1].to) {
        const int a = std::min(spans[i - 1].period, spans[i].period);
        const int b = std::max(spans[i - 1].period, spans[i].period);
        return QStringLiteral("%1の%2番目と%3番目の起動時間が重なっています。")
            .arg(settings::kDayClassNames[c])
            .arg(a + 1)
            .arg(b + 1);
      }
  }
  return {};
}

// Whether the timetable has the PC on at time t of a day of class c: inside one
// of its periods (a start alone lasts to the end of the working day, an end
// alone from its beginning), in the order of the working day.
bool TimetableHasPcOn(const Texts<kTimeBoxCount>& times, int c, TimeOfDay t, TimeOfDay day_start) {
  const int at = WorkingDaySeconds(t, day_start);
  for (int p = 0; p < kPeriods; ++p) {
    const auto start = ParseTimeOfDay(times[TimeBoxIndex(0, c, p)]);
    const auto end = ParseTimeOfDay(times[TimeBoxIndex(1, c, p)]);
    if (!start && !end) continue;
    const int from = start ? WorkingDaySeconds(*start, day_start) : 0;
    const int to = end ? WorkingDaySeconds(*end, day_start) : TimeOfDay::kSecondsPerDay + 1;
    if (at >= from && at < to) return true;
  }
  return false;
}

// The first fault of the time boxes: a day without any time hides the format
// check, and a bad format hides the order check.
QString TimeBoxesFault(const Page1& page) {
  for (int c = 0; c < kDays; ++c) {
    bool all_empty = true;
    for (int p = 0; p < kPeriods; ++p)
      all_empty = all_empty && page.Text1[TimeBoxIndex(0, c, p)].isEmpty() &&
                  page.Text1[TimeBoxIndex(1, c, p)].isEmpty();
    if (all_empty) return QStringLiteral("1日1回は起動または終了してください。  ") + kCheckClassLabels[c];
  }
  for (int c = 0; c < kDays; ++c)
    for (int p = 0; p < kPeriods; ++p)
      for (int st = 0; st < 2; ++st) {
        const QString& text = page.Text1[TimeBoxIndex(st, c, p)];
        if (!text.isEmpty() && !IsDateOrTime(text))
          return QStringLiteral("開始時刻終了時刻設定欄に時刻と認識できない形式が含まれています。  ") +
                 kCheckClassLabels[c] + QString::number(p + 1) + QStringLiteral("番目");
      }
  return TimetableOrderFault(page.Text1, page.Text10);
}

bool HalfFilled(const QString& a, const QString& b, const QString& c) {
  const int filled = !a.isEmpty() + !b.isEmpty() + !c.isEmpty();
  return filled != 0 && filled != 3;
}

}  // namespace

std::optional<double> NumberValue(const QString& text) {
  const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

double RoundHalfEven(double v) { return std::nearbyint(v); }

std::optional<int> Int16Value(const QString& text) {
  const auto v = NumberValue(text);
  if (!v) return std::nullopt;
  const double r = RoundHalfEven(*v);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int>(r);
}

QString HalfWidthTime(const QString& text) {
  if (!IsDateOrTime(text)) return text;
  const QString half = text.normalized(QString::NormalizationForm_KC).trimmed();
  return IsDateOrTime(half) ? half : text;
}

// "8:9" reads as 8:09, but a minute typed with one digit is far more often a
// slip ("8:39" or "8:59" half typed, or a selected "30" typed over) than what
// was meant; a file that already holds such a time still reads as before.
bool HasOneDigitMinute(const QString& text) {
  const QString t = text.normalized(QString::NormalizationForm_KC);
  for (qsizetype i = t.indexOf(u':'); i >= 0; i = t.indexOf(u':', i + 1)) {
    const bool one = i + 1 < t.size() && t[i + 1].isDigit() && (i + 2 >= t.size() || !t[i + 2].isDigit());
    if (one) return true;
  }
  return false;
}

bool IsTimeBoxText(const QString& text) {
  return text.isEmpty() || (IsDateOrTime(text) && !HasOneDigitMinute(text));
}

QString DayStartText(int minutes) {
  const int hours = static_cast<int>(std::floor(minutes / 60.0));
  const int rest = minutes - hours * 60;
  return QStringLiteral("%1:%2").arg(hours).arg(rest, 2, 10, QLatin1Char('0'));
}

TimeOfDay DayStartOf(const QString& text10) {
  const auto t = ParseTimeOfDay(text10);
  return t ? TimeOfDay(t->Hour(), t->Minute()) : TimeOfDay();
}

QString AdjustSecondsFault(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("起動時調整時間を記入してください");
  const auto v = NumberValue(text);
  if (!v || RoundHalfEven(*v) < 1) return QStringLiteral("起動時調整時間には1以上の整数値を記入してください");
  // The scheduler keeps the seconds in 16 bits; a larger number could not be saved.
  if (RoundHalfEven(*v) > 32767) return QStringLiteral("起動時調整時間は32767秒以下にしてください");
  return {};
}

QString DelayFault(const QString& list, int row, const QString& text) {
  if (text.isEmpty() || DelaySeconds(text)) return {};
  return QStringLiteral("%1 %2行目の遅延「%3」: 遅延は0から%4までの整数の秒数で記入してください")
      .arg(list)
      .arg(row + 1)
      .arg(ShownText(text))
      .arg(kMaxDelaySeconds);
}

std::vector<CheckMessage> CheckStartPage(const Page1& page, const SameHostCheck& same_host) {
  std::vector<CheckMessage> told;
  auto fault = [&](const QString& text) { told.push_back({text, false}); };

  if (const QString times = TimeBoxesFault(page); !times.isEmpty()) fault(times);

  if (page.Text2[0].isEmpty()) fault(QStringLiteral("サーバー1を記入してください"));
  if (page.Text2[1].isEmpty()) fault(QStringLiteral("サーバー2を記入してください"));
  // Told, not a fault: one server still sets the clock, but it cannot be checked
  // against a second one.
  if (!page.Text2[0].isEmpty() && !page.Text2[1].isEmpty() && same_host && same_host(page.Text2[0], page.Text2[1]))
    told.push_back({QStringLiteral("サーバー1とサーバー2は同じサーバーです。\n"
                                   "時刻を確かめ合えるように、別のサーバーを記入してください。"),
                    true});

  for (int i = 0; i < s::kAutoProgramCount; ++i)
    if (HalfFilled(page.Text3[i], page.Text4[i], page.Text5[i]))
      fault(QStringLiteral("自動起動時のプログラム記入欄に記入漏れがあります"));
  for (int i = 0; i < s::kManualProgramCount; ++i)
    if (HalfFilled(page.Text6[i], page.Text7[i], page.Text8[i]))
      fault(QStringLiteral("手動起動時のプログラム記入欄に記入漏れがあります"));
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    if (const QString f = DelayFault(s::kAutoPrograms, i, page.Text5[i]); !f.isEmpty()) fault(f);
  for (int i = 0; i < s::kManualProgramCount; ++i)
    if (const QString f = DelayFault(s::kManualPrograms, i, page.Text8[i]); !f.isEmpty()) fault(f);

  if (const QString adjust = AdjustSecondsFault(page.Text9); !adjust.isEmpty()) fault(adjust);

  if (!page.Option1[0] && !page.Option1[1]) fault(QStringLiteral("休日と不在の優先順位を設定してください"));
  return told;
}

QString FirstTimedRunFault(const RunTable& times, const RunTable& programs, const ProgramTexts& names,
                           const ProgramTexts& paths) {
  for (int c = 0; c < kDays; ++c)
    for (int e = 0; e < kEntries; ++e) {
      const int k = RunIndex(c, e);
      if (times[k].isEmpty() != programs[k].isEmpty())
        return settings::kDayClassNames[c] + QStringLiteral("のプログラム設定に記入漏れがあります");
    }
  for (int i = 0; i < s::kTimedProgramCount; ++i)
    if (names[i].isEmpty() != paths[i].isEmpty())
      return QString::number(i + 1) + QStringLiteral("番のプログラムに記入漏れがあります");
  // An entry whose program row is empty would be saved and then skipped by the
  // scheduler without a word.
  for (int c = 0; c < kDays; ++c)
    for (int e = 0; e < kEntries; ++e) {
      const QString& number = programs[RunIndex(c, e)];
      if (number.isEmpty()) continue;
      const auto n = Int16Value(number);
      if (n && *n >= 0 && *n < s::kTimedProgramCount && !paths[*n].isEmpty()) continue;
      return QStringLiteral("%1の%2番目の予定は%3番のプログラムを指していますが、そのプログラムは空です。")
          .arg(s::kDayClassNames[c])
          .arg(e + 1)
          .arg(n ? QString::number(*n + 1) : number);
    }
  return {};
}

QStringList TimedRunsWhilePcOff(const RunTable& times, const Texts<kTimeBoxCount>& timetable,
                                TimeOfDay day_start) {
  QStringList off;
  for (int c = 0; c < kDays; ++c)
    for (int e = 0; e < kEntries; ++e) {
      const auto t = ParseTimeOfDay(times[RunIndex(c, e)]);
      if (!t || TimetableHasPcOn(timetable, c, *t, day_start)) continue;
      off << QStringLiteral("%1の%2番目 (%3)").arg(s::kDayClassNames[c]).arg(e + 1).arg(times[RunIndex(c, e)]);
    }
  return off;
}

QString PcOffQuestion(const QStringList& entries) {
  return QStringLiteral("次の予定は、その日の起動から終了までの間にないため実行されません。\n%1\n"
                        "  Yes = このまま保存します。\n"
                        "  No = 保存せずに直します。")
      .arg(entries.join(QLatin1Char('\n')));
}

}  // namespace zetrin::editor
