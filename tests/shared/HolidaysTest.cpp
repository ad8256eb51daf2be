// Japan's national holidays: the rules on the days where they meet, and every
// date from 1980 on against two independent sources from the npm registry.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "JapaneseHolidays.h"

namespace zetrin::holidays {
namespace {

TEST(Holidays, RulesWhereTheyMeet) {
  struct Case {
    const char* name;
    QDate date;
    const char* holiday;  // "" for a working day
  };
  const Case cases[] = {
      {"substitute Monday before 2007", QDate(1985, 9, 16), "振替休日"},
      {"no substitute for a Sunday holiday before 1973 rules matter", QDate(1980, 1, 1), "元日"},
      {"day between two holidays from 1986", QDate(1988, 5, 4), "国民の休日"},
      {"between two holidays but a Sunday before 2007", QDate(1997, 5, 4), ""},
      {"between two holidays but a substitute Monday", QDate(1992, 5, 4), "振替休日"},
      {"substitute passes over holidays from 2007", QDate(2008, 5, 6), "振替休日"},
      {"day between 敬老の日 and 秋分の日", QDate(2015, 9, 22), "国民の休日"},
      {"enthronement and its neighbours", QDate(2019, 4, 30), "国民の休日"},
      {"enthronement day", QDate(2019, 5, 1), "天皇の即位の日"},
      {"no emperor's birthday in 2019", QDate(2019, 12, 23), ""},
      {"emperor's birthday from 2020", QDate(2020, 2, 23), "天皇誕生日"},
      {"moved sports day", QDate(2020, 7, 24), "スポーツの日"},
      {"no sports day in October 2021", QDate(2021, 10, 11), ""},
      {"moved mountain day on a Sunday", QDate(2021, 8, 9), "振替休日"},
      {"equinox of 2027", QDate(2027, 3, 21), "春分の日"},
      {"autumn equinox of 2099", QDate(2099, 9, 23), "秋分の日"},
      {"Monday holiday", QDate(2027, 1, 11), "成人の日"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HolidayName(c.date), QString::fromUtf8(c.holiday)) << c.date.toString(Qt::ISODate).toStdString();
  }
  EXPECT_TRUE(HolidaysOfYear(1979).empty());
  EXPECT_TRUE(HolidaysOfYear(2100).empty());
  const auto span = HolidaysBetween(QDate(2026, 12, 24), QDate(2027, 1, 11));
  ASSERT_EQ(span.size(), 2u);
  EXPECT_EQ(span[0].date, QDate(2027, 1, 1));
  EXPECT_EQ(span[1].date, QDate(2027, 1, 11));
}

QString RunTool(const QString& program, const QStringList& args, const QString& dir, int timeout_ms,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(timeout_ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " failed: "
                  << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Both packages are installed afresh into a folder of the test's own, never into the checkout.
TEST(Holidays, EveryDateAgreesWithTwoIndependentSources) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  RunTool(QStringLiteral("npm"),
      {"install", "--no-audit", "--no-fund", "--no-save", "--prefix", scratch.path(), "@holiday-jp/holiday_jp",
       "japanese-holidays"},
      scratch.path(), 300000);
  ASSERT_FALSE(HasFailure()) << "npm could not install the sources";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("NODE_PATH", QDir(scratch.path()).filePath("node_modules"));
  const QString out = RunTool(QStringLiteral("node"), {QStringLiteral(ZETRIN_TEST_DATA_DIR "/shared/holidays/dump_sources.js")},
                          scratch.path(), 60000, env);
  ASSERT_FALSE(out.isEmpty());

  int last_year = 0;
  QMap<QString, QSet<QDate>> sources;
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    if (f.value(0) == "last") {
      last_year = f.value(1).toInt();
    } else {
      sources[f.value(0)].insert(QDate::fromString(f.value(1), Qt::ISODate));
    }
  }
  ASSERT_GE(last_year, 2030);
  QSet<QDate> ours;
  for (const Holiday& h : HolidaysBetween(QDate(1980, 1, 1), QDate(last_year, 12, 31))) ours.insert(h.date);
  ASSERT_GT(ours.size(), 1000);

  for (const QString& source : {QStringLiteral("listed"), QStringLiteral("computed")}) {
    SCOPED_TRACE(source.toStdString());
    const QSet<QDate>& theirs = sources.value(source);
    ASSERT_FALSE(theirs.isEmpty());
    QStringList missing, extra;
    for (const QDate& d : theirs)
      if (!ours.contains(d)) missing << d.toString(Qt::ISODate);
    for (const QDate& d : ours)
      if (!theirs.contains(d)) extra << d.toString(Qt::ISODate);
    missing.sort();
    extra.sort();
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(' ').toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "extra: " << extra.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace zetrin::holidays
