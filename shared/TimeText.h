#pragma once

// Times of day and dates as the settings file and the operator write them.
//
// The one parser both programs use wherever a text is taken "as a time of day"
// or "as a date". Accepted, after trimming spaces (half- and full-width):
//   times      h:mm  hh:mm  h:mm:ss  hh:mm:ss          (0:00 .. 23:59:59)
//              h時m分  h時m分s秒                         (as a Japanese system writes them)
//              午前/午後 before, AM/PM after one of those  (hours 0..12)
//   dates      yyyy/m/d  yyyy/mm/dd  yyyy-m-d  yyyy-mm-dd  (years 1000..9999, real dates only)
//   date+time  a date, one or more spaces, a time        ("2010/4/5 8:30:05")
// Full-width digits, colons, slashes and hyphens typed through a Japanese input
// method are read as their ASCII forms (Unicode compatibility normalisation),
// because the operator cannot see the difference in a text box.
// Anything else (text, out-of-range fields, a lone number) is refused.
//
// Taken as a time of day, a date alone is 0:00:00 and a date with a time is that
// time, as the Windows date parser does; taken as a date, a time alone is refused.

#include <QDate>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace zetrin {

// A time of day in whole seconds, 0:00:00 .. 23:59:59.
class TimeOfDay {
 public:
  static constexpr int kSecondsPerDay = 86400;

  constexpr TimeOfDay() = default;
  constexpr TimeOfDay(int hour, int minute, int second = 0)
      : seconds_(Wrap(hour * 3600 + minute * 60 + second)) {}
  static constexpr TimeOfDay FromSeconds(long long seconds) {
    TimeOfDay t;
    t.seconds_ = Wrap(seconds);
    return t;
  }
  static TimeOfDay FromQTime(const class QTime& time);

  constexpr int Seconds() const { return seconds_; }
  constexpr int Hour() const { return seconds_ / 3600; }
  constexpr int Minute() const { return seconds_ / 60 % 60; }
  constexpr int Second() const { return seconds_ % 60; }
  // Wraps around midnight, like adding to a time of day does.
  constexpr TimeOfDay AddSeconds(long long s) const { return FromSeconds(seconds_ + s); }

  constexpr auto operator<=>(const TimeOfDay&) const = default;

 private:
  static constexpr int Wrap(long long s) {
    long long r = s % kSecondsPerDay;
    return static_cast<int>(r < 0 ? r + kSecondsPerDay : r);
  }
  int seconds_ = 0;
};

inline constexpr TimeOfDay kNotFoundTime{23, 59, 59};

struct ParsedDateTime {
  std::optional<QDate> date;
  std::optional<TimeOfDay> time;
};

// The full parse; nullopt when the text is none of the accepted forms.
std::optional<ParsedDateTime> ParseDateTimeText(QStringView text);
// The text as a time of day (a date alone is 0:00:00).
std::optional<TimeOfDay> ParseTimeOfDay(QStringView text);
// The text as a date (the date part of a date with a time).
std::optional<QDate> ParseDate(QStringView text);
// Whether the parser accepts the text at all.
bool IsDateOrTime(QStringView text);

QString FormatHMM(TimeOfDay t);     // "8:30", "17:05", "0:00"
QString FormatHMMSS(TimeOfDay t);   // "8:30:05"
QString FormatHHMMSS(TimeOfDay t);  // "08:30:05"
QString FormatDate(const QDate& d); // "2010/5/3"

}  // namespace zetrin
