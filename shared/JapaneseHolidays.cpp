#include "JapaneseHolidays.h"

#include <QMap>
#include <array>
#include <cmath>

namespace zetrin::holidays {
namespace {

// The n-th Monday of the month.
QDate NthMonday(int year, int month, int n) {
  const QDate first(year, month, 1);
  const int to_monday = (8 - first.dayOfWeek()) % 7;
  return first.addDays(to_monday + 7 * (n - 1));
}

// The approximation of the equinox day of March or September for 1980..2099.
int EquinoxDay(int year, double base) {
  const int y = year - 1980;
  return static_cast<int>(std::floor(base + 0.242194 * y - std::floor(y / 4.0)));
}

// Days that special laws fixed once: moved days replace the rule's day of that
// name in that year; added days stand alone.
struct Special {
  int year, month, day;
  const char* name;
  bool moves;  // true: the rule's day of this name that year is not a holiday
};
constexpr std::array<Special, 11> kSpecialDays = {{
    {1989, 2, 24, "昭和天皇の大喪の礼", false},
    {1990, 11, 12, "即位礼正殿の儀", false},
    {1993, 6, 9, "皇太子徳仁親王の結婚の儀", false},
    {2019, 5, 1, "天皇の即位の日", false},
    {2019, 10, 22, "即位礼正殿の儀", false},
    {2020, 7, 23, "海の日", true},
    {2020, 7, 24, "スポーツの日", true},
    {2020, 8, 10, "山の日", true},
    {2021, 7, 22, "海の日", true},
    {2021, 7, 23, "スポーツの日", true},
    {2021, 8, 8, "山の日", true},
}};

using DayMap = QMap<QDate, QString>;

// The days the law names (国民の祝日), without 振替休日 and 国民の休日.
DayMap NamedDays(int y) {
  DayMap days;
  const auto add = [&](const QDate& d, const char* name) { days.insert(d, QString::fromUtf8(name)); };
  add(QDate(y, 1, 1), "元日");
  add(y < 2000 ? QDate(y, 1, 15) : NthMonday(y, 1, 2), "成人の日");
  add(QDate(y, 2, 11), "建国記念の日");
  if (y >= 2020) add(QDate(y, 2, 23), "天皇誕生日");
  add(QDate(y, 3, EquinoxDay(y, 20.8431)), "春分の日");
  add(QDate(y, 4, 29), y <= 1988 ? "天皇誕生日" : y <= 2006 ? "みどりの日" : "昭和の日");
  add(QDate(y, 5, 3), "憲法記念日");
  if (y >= 2007) add(QDate(y, 5, 4), "みどりの日");
  add(QDate(y, 5, 5), "こどもの日");
  if (y >= 1996) add(y < 2003 ? QDate(y, 7, 20) : NthMonday(y, 7, 3), "海の日");
  if (y >= 2016) add(QDate(y, 8, 11), "山の日");
  add(y < 2003 ? QDate(y, 9, 15) : NthMonday(y, 9, 3), "敬老の日");
  add(QDate(y, 9, EquinoxDay(y, 23.2488)), "秋分の日");
  add(y < 2000 ? QDate(y, 10, 10) : NthMonday(y, 10, 2), y < 2020 ? "体育の日" : "スポーツの日");
  add(QDate(y, 11, 3), "文化の日");
  add(QDate(y, 11, 23), "勤労感謝の日");
  if (y >= 1989 && y <= 2018) add(QDate(y, 12, 23), "天皇誕生日");

  for (const Special& s : kSpecialDays) {
    if (s.year != y) continue;
    const QString name = QString::fromUtf8(s.name);
    if (s.moves) {
      for (auto it = days.begin(); it != days.end();) {
        it = it.value() == name ? days.erase(it) : std::next(it);
      }
    }
    days.insert(QDate(s.year, s.month, s.day), name);
  }
  return days;
}

}  // namespace

std::vector<Holiday> HolidaysOfYear(int year) {
  if (year < kFirstYear || year > kLastYear) return {};
  // The neighbours of the year's first and last days matter for both rules.
  DayMap named = NamedDays(year);
  if (year > kFirstYear) named.insert(NamedDays(year - 1));
  if (year < kLastYear) named.insert(NamedDays(year + 1));

  DayMap all = named;
  const QString substitute = QStringLiteral("振替休日");
  for (auto it = named.cbegin(); it != named.cend(); ++it) {
    if (it.key().dayOfWeek() != Qt::Sunday) continue;
    QDate d = it.key().addDays(1);
    if (d.year() < 2007) {
      if (!named.contains(d)) all.insert(d, substitute);
      continue;
    }
    while (named.contains(d)) d = d.addDays(1);
    all.insert(d, substitute);
  }
  const QString between = QStringLiteral("国民の休日");
  for (auto it = named.cbegin(); it != named.cend(); ++it) {
    const QDate d = it.key().addDays(1);
    if (d.year() < 1986 || named.contains(d) || !named.contains(d.addDays(1))) continue;
    if (d.year() < 2007 && (d.dayOfWeek() == Qt::Sunday || all.contains(d))) continue;
    all.insert(d, between);
  }

  std::vector<Holiday> result;
  for (auto it = all.cbegin(); it != all.cend(); ++it) {
    if (it.key().year() == year) result.push_back({it.key(), it.value()});
  }
  return result;
}

std::vector<Holiday> HolidaysBetween(const QDate& first, const QDate& last) {
  std::vector<Holiday> result;
  if (!first.isValid() || !last.isValid()) return result;
  for (int y = std::max(first.year(), kFirstYear); y <= std::min(last.year(), kLastYear); ++y) {
    for (Holiday& h : HolidaysOfYear(y)) {
      if (h.date >= first && h.date <= last) result.push_back(std::move(h));
    }
  }
  return result;
}

QString HolidayName(const QDate& date) {
  for (const Holiday& h : HolidaysOfYear(date.year())) {
    if (h.date == date) return h.name;
  }
  return {};
}

}  // namespace zetrin::holidays
