#pragma once

// Japan's national holidays, computed from the rules of the Act on National
// Holidays (国民の祝日に関する法律) as amended up to today, for the years 1980 to
// 2099:
//  - the fixed days and their changes: 成人の日 on 1/15 until 1999, the second
//    Monday of January from 2000; 天皇誕生日 on 4/29 until 1988, 12/23 from 1989
//    to 2018, none in 2019, 2/23 from 2020; 4/29 as みどりの日 from 1989 and as
//    昭和の日 from 2007, with 5/4 as みどりの日 from 2007; 海の日 on 7/20 from 1996
//    and the third Monday of July from 2003; 山の日 on 8/11 from 2016; 敬老の日 on
//    9/15 until 2002 and the third Monday of September from 2003; 体育の日 on 10/10
//    until 1999, the second Monday of October from 2000, named スポーツの日 from 2020;
//  - 春分の日 and 秋分の日 by the usual approximation of the equinox, which holds
//    from 1980 to 2099. The equinox days are announced in February of the year
//    before (the 暦要項 of the National Astronomical Observatory); the formula
//    gives every announced day, and the dates it gives from 2028 on are a forecast;
//  - 振替休日: a holiday on a Sunday moves to the Monday until 2006, and from 2007 to
//    the first following day that is no holiday;
//  - 国民の休日 (from 1986): a day that is no holiday between two holidays, until
//    2006 only when it is neither a Sunday nor a 振替休日;
//  - the days fixed by special laws, the only table: the funeral of the Showa
//    emperor (1989/2/24), the enthronement ceremonies of 1990 and 2019, the
//    crown prince's wedding (1993/6/9), and the days moved for the games of 2020
//    and 2021.
// A later change of the law (a new holiday, another moved day) needs a change here.

#include <QDate>
#include <QString>
#include <vector>

namespace zetrin::holidays {

inline constexpr int kFirstYear = 1980;
inline constexpr int kLastYear = 2099;

struct Holiday {
  QDate date;
  QString name;  // "元日", ..., "振替休日", "国民の休日"
};

// Every national holiday of the year, in date order; empty outside 1980..2099.
std::vector<Holiday> HolidaysOfYear(int year);
// Those from first to last, both included, in date order (days outside the years
// of the rules are left out).
std::vector<Holiday> HolidaysBetween(const QDate& first, const QDate& last);
// The holiday's name, empty when the day is none.
QString HolidayName(const QDate& date);

}  // namespace zetrin::holidays
