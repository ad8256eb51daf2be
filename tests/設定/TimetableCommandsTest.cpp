// The editor's windowless commands on real files: the checks value by value,
// an office timetable brought into PCs' own files, and the programs themselves
// run without a display.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FakePlatform.h"
#include "ProfileFile.h"
#include "SettingsNames.h"
#include "TestFiles.h"
#include "TimetableCommands.h"

namespace zetrin::editor {
namespace {

using zetrin::testing::FakePlatform;
using zetrin::testing::ReadBytes;
using zetrin::testing::WriteBytes;

QByteArray Cp932(const QStringList& lines) {
  return EncodeCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// A timetable that passes every check: 8:30-17:30 on all nine kinds of day.
QStringList Office(const QStringList& extra = {}) {
  QStringList l{"[起動終了時刻]"};
  for (int c = 0; c < 9; ++c) l << QStringLiteral("0-%1-0=8:30").arg(c) << QStringLiteral("1-%1-0=17:30").arg(c);
  l << "[NTPサーバー]" << "サーバー0=ntp1.example" << "サーバー1=ntp2.example"
    << "[起動時調整時間]" << "時間=30" << "[休日不在]" << "優先=1"
    << "[時刻指定プログラム]" << "プログラム名0=Backup" << "パス0=/opt/backup"
    << "[時刻指定プログラム実行予定]" << "開始時刻0-0=12:00" << "番号0-0=0"
    << "[祝日]" << "登録日1=2030/2/11"
    << "[不在]" << "登録日1=2030/8/13" << "登録日2=2030/8/14";
  return l + extra;
}

class TimetableFiles : public ::testing::Test {
 protected:
  QString Write(const QString& name, const QStringList& lines) {
    const QString path = dir_.filePath(name);
    WriteBytes(path, Cp932(lines));
    return path;
  }
  std::vector<TimetableFault> Check(const QStringList& lines) {
    return CheckTimetable(ProfileImage::FromBytes(Cp932(lines)), platform_);
  }
  int Apply(const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
    QString o, e;
    QTextStream os(&o), es(&e);
    const int code = RunApplyCommand(QStringList{"--apply"} + args, dir_.filePath("default.ini"), platform_, os, es);
    if (out) *out = o.trimmed();
    if (err) *err = e;
    return code;
  }
  QString Value(const QString& path, const QString& section, const QString& key) {
    return ProfileImage::ReadFile(path).Value(section, key);
  }
  QTemporaryDir dir_;
  FakePlatform platform_;
};

TEST_F(TimetableFiles, EachFaultyValueIsNamedBySectionKeyAndValue) {
  for (const auto& f : Check(Office())) EXPECT_TRUE(f.warning) << f.Line().toStdString();

  const struct {
    const char* name;
    QStringList extra;  // lines added to Office()
    QString replace_from, replace_to;
    QString section, key, value;
  } rows[] = {
      {"time", {}, "0-2-0=8:30", "0-2-0=8:3x", "起動終了時刻", "0-2-0", "8:3x"},
      {"empty day", {}, "0-5-0=8:30", "", "起動終了時刻", "0-5-0..1-5-7", ""},
      {"server", {}, "サーバー1=ntp2.example", "サーバー1=", "NTPサーバー", "サーバー1", ""},
      {"adjust zero", {}, "時間=30", "時間=0", "起動時調整時間", "時間", "0"},
      {"adjust above 16 bits", {}, "時間=30", "時間=40000", "起動時調整時間", "時間", "40000"},
      {"priority", {}, "優先=1", "優先=2", "休日不在", "優先", "2"},
      {"day start", {"[一日の区切り]", "時刻=4:00"}, "", "", "一日の区切り", "時刻", "4:00"},
      {"half program row", {"[自動実行時プログラム]", "プログラム名3=Mail", "パス3=/opt/mail"}, "", "",
       "自動実行時プログラム", "遅延3", ""},
      {"delay too long", {"[手動実行時プログラム]", "プログラム名1=Mail", "パス1=/opt/mail", "遅延1=99999"}, "", "",
       "手動実行時プログラム", "遅延1", "99999"},
      {"delay not whole", {"[自動実行時プログラム]", "プログラム名0=Mail", "パス0=/opt/mail", "遅延0=2.5"}, "", "",
       "自動実行時プログラム", "遅延0", "2.5"},
      {"run without number", {}, "番号0-0=0", "番号0-0=", "時刻指定プログラム実行予定", "番号0-0", ""},
      {"run number of no program", {}, "番号0-0=0", "番号0-0=4", "時刻指定プログラム実行予定", "番号0-0", "4"},
      {"run time", {}, "開始時刻0-0=12:00", "開始時刻0-0=ひる", "時刻指定プログラム実行予定", "開始時刻0-0", "ひる"},
      {"program without path", {}, "パス0=/opt/backup", "パス0=", "時刻指定プログラム", "パス0", ""},
      {"date", {}, "登録日1=2030/2/11", "登録日1=2030/2/30", "祝日", "登録日1", "2030/2/30"},
      {"wake method", {"[起動方式]", "方式=朝"}, "", "", "起動方式", "方式", "朝"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QStringList lines = Office(row.extra);
    if (!row.replace_from.isEmpty()) {
      const qsizetype i = lines.indexOf(row.replace_from);
      ASSERT_GE(i, 0);
      if (row.key.contains("..")) {  // the whole of Saturday emptied
        lines.removeAt(i);
        lines.removeAll("1-5-0=17:30");
      } else {
        lines[i] = row.replace_to;
      }
    }
    const auto faults = Check(lines);
    std::vector<TimetableFault> errors;
    for (const auto& f : faults)
      if (!f.warning) errors.push_back(f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].section, row.section);
    EXPECT_EQ(errors[0].key, row.key);
    EXPECT_EQ(errors[0].value, row.value);
    EXPECT_FALSE(errors[0].problem.isEmpty());
    EXPECT_TRUE(errors[0].Line().contains("[" + row.section + "]")) << errors[0].Line().toStdString();
  }

  // A key the editor does not know is a warning, not a fault.
  const auto faults = Check(Office({"[タスクトレイ]", "色=赤", "[将来の設定]", "方式=alarm"}));
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_TRUE(faults[0].warning && faults[1].warning);

  // So are two server names for one host: the office file can still be given out.
  QStringList one_host = Office();
  one_host[one_host.indexOf("サーバー1=ntp2.example")] = "サーバー1=NTP1.example.";
  const auto told = Check(one_host);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].warning);
  EXPECT_TRUE(told[0].problem.startsWith("サーバー1とサーバー2は同じサーバーです。")) << told[0].Line().toStdString();

  // What only the pages check fails the file all the same, told as the page tells it.
  QStringList overlap = Office();
  overlap.insert(1, "0-2-1=12:00");
  overlap.insert(1, "1-2-1=13:00");
  overlap[overlap.indexOf("開始時刻0-0=12:00")] = "開始時刻0-0=18:00";
  const auto pages = Check(overlap);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& f : pages) {
    EXPECT_FALSE(f.warning) << f.Line().toStdString();
    EXPECT_EQ(f.section, "編集ソフトの確認");
  }
  EXPECT_EQ(pages[0].problem, "水曜日の1番目と2番目の起動時間が重なっています。");
  EXPECT_TRUE(pages[1].problem.startsWith("次の予定は、その日の起動から終了までの間にないため実行されません。 月曜日の1番目 (18:00)"))
      << pages[1].Line().toStdString();
}

TEST_F(TimetableFiles, ApplyBringsTheOfficeInAndKeepsWhatIsThePCsOwn) {
  const QString office = Write("office.ini", Office());
  const QString pc = Write("pc.ini", {"[次回起動]", "時刻=7:45", "予定日時=2030/1/7 7:45",
                                       "[起動終了時刻]", "0-0-0=9:00", "1-0-0=18:00", "0-0-3=20:00",
                                       "[不在]", "登録日1=2030/5/1",
                                       "[タスクトレイ]", "アイコン表示=0", "; a comment the PC keeps"});
  QString out;
  ASSERT_EQ(Apply({office, pc}, &out), 0);
  EXPECT_EQ(out, "changed");
  EXPECT_EQ(Value(pc, "次回起動", "時刻"), "7:45");
  EXPECT_EQ(Value(pc, "次回起動", "予定日時"), "2030/1/7 7:45");
  EXPECT_EQ(Value(pc, "起動終了時刻", "0-0-0"), "8:30");
  EXPECT_EQ(Value(pc, "起動終了時刻", "0-0-3"), "");  // the office has no fourth period
  EXPECT_EQ(Value(pc, "タスクトレイ", "アイコン表示"), "");
  EXPECT_EQ(Value(pc, "時刻指定プログラム実行予定", "番号0-0"), "0");
  EXPECT_EQ(ReadProfileSection(pc, "不在"),
            (QStringList{"登録日1=2030/5/1", "登録日2=2030/8/13", "登録日3=2030/8/14"}));
  EXPECT_EQ(ReadProfileSection(pc, "祝日"), QStringList{"登録日1=2030/2/11"});
  EXPECT_TRUE(DecodeCp932(ReadBytes(pc)).contains("; a comment the PC keeps"));

  // Again: nothing to do, not a byte written.
  const QByteArray once = ReadBytes(pc);
  ASSERT_EQ(Apply({office, pc}, &out), 0);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(ReadBytes(pc), once);

  // The operator adds a day on the PC; the office drops 8/13 and adds 12/29.
  ASSERT_TRUE(WriteProfileString(pc, "不在", "登録日4", "2030/6/2"));
  QStringList next = Office();
  next.replace(next.indexOf("登録日1=2030/8/13"), "登録日1=2030/12/29");
  Write("office.ini", next);
  ASSERT_EQ(Apply({office, pc}, &out), 0);
  EXPECT_EQ(ReadProfileSection(pc, "不在"),
            (QStringList{"登録日1=2030/5/1", "登録日2=2030/6/2", "登録日3=2030/8/14", "登録日4=2030/12/29"}));

  // A day that is both the PC's own and the office's stays when the office drops it.
  QStringList later = next;
  later.replace(later.indexOf("登録日2=2030/8/14"), "登録日2=2030/5/1");
  Write("office.ini", later);
  ASSERT_EQ(Apply({office, pc}), 0);
  Write("office.ini", Office());
  ASSERT_EQ(Apply({office, pc}), 0);
  EXPECT_EQ(ReadProfileSection(pc, "不在"),
            (QStringList{"登録日1=2030/5/1", "登録日2=2030/6/2", "登録日3=2030/8/13", "登録日4=2030/8/14"}));
}

TEST_F(TimetableFiles, OverridesWinAndAFaultAnywhereWritesNothing) {
  const QString office = Write("office.ini", Office());
  const QString pc = Write("pc.ini", {"[次回起動]", "時刻=8:30"});
  const QString over = Write("over.ini", {"[起動終了時刻]", "1-4-0=15:00", "[NTPサーバー]", "サーバー0=10.1.1.1"});
  ASSERT_EQ(Apply({office, "--overrides", over, pc}), 0);
  EXPECT_EQ(Value(pc, "起動終了時刻", "1-4-0"), "15:00");
  EXPECT_EQ(Value(pc, "NTPサーバー", "サーバー0"), "10.1.1.1");
  EXPECT_EQ(Value(pc, "起動終了時刻", "1-3-0"), "17:30");

  const QByteArray before = ReadBytes(pc);
  const struct {
    const char* name;
    QStringList office, overrides;
    QString says;
  } rows[] = {
      {"faulty office value", Office({}).replaceInStrings("優先=1", "優先=9"), {}, "[休日不在] 優先"},
      {"faulty override value", Office(), {"[起動終了時刻]", "1-4-0=25:99"}, "1-4-0"},
      {"override of no section", Office(), {"[無い節]", "a=1"}, "[無い節] a"},
      {"override of no key", Office(), {"[起動終了時刻]", "7-7-7=8:00"}, "7-7-7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Write("office.ini", row.office);
    QStringList args{office};
    if (!row.overrides.isEmpty()) args << "--overrides" << Write("over2.ini", row.overrides);
    args << pc;
    QString err;
    EXPECT_EQ(Apply(args, nullptr, &err), 2);
    EXPECT_TRUE(err.contains(row.says)) << err.toStdString();
    EXPECT_EQ(ReadBytes(pc), before);
  }

  // Files that cannot be read, a folder that is not there.
  Write("office.ini", Office());
  QString err;
  EXPECT_EQ(Apply({dir_.filePath("missing.ini"), pc}, nullptr, &err), 1);
  WriteBytes(dir_.filePath("empty.ini"), {});
  EXPECT_EQ(Apply({dir_.filePath("empty.ini"), pc}, nullptr, &err), 1);
  EXPECT_TRUE(err.contains("空です")) << err.toStdString();
  EXPECT_EQ(Apply({office, dir_.filePath("nowhere/Zetrin設定.ini")}, nullptr, &err), 1);
  EXPECT_TRUE(err.contains("nowhere")) << err.toStdString();
  EXPECT_EQ(ReadBytes(pc), before);
  EXPECT_EQ(Apply({office, pc, "extra"}), 2);
}

// The firmware of a PC is set up for one wake method: an office file that says
// nothing of it leaves the PC's own; one that names it brings it; this PC's
// override wins over both.
TEST_F(TimetableFiles, TheWakeMethodIsThePCsOwnUnlessNamed) {
  const struct {
    const char* name;
    QStringList office_extra, overrides;
    QString pc_has, after;
  } rows[] = {
      {"office silent", {}, {}, "アラーム", "アラーム"},
      {"office silent, PC without", {}, {}, "", ""},
      {"office names the clock", {"[起動方式]", "方式=時計"}, {}, "アラーム", "時計"},
      {"office names the alarm", {"[起動方式]", "方式=アラーム"}, {}, "", "アラーム"},
      {"office empty value", {"[起動方式]", "方式="}, {}, "アラーム", "アラーム"},
      {"override over office", {"[起動方式]", "方式=時計"}, {"[起動方式]", "方式=アラーム"}, "時計", "アラーム"},
      {"override, office silent", {}, {"[起動方式]", "方式=時計"}, "アラーム", "時計"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString office = Write("office.ini", Office(row.office_extra));
    QStringList pc_lines{"[次回起動]", "時刻=8:30"};
    if (!row.pc_has.isEmpty()) pc_lines << "[起動方式]" << "方式=" + row.pc_has;
    const QString pc = Write("pc.ini", pc_lines);
    QStringList args{office};
    if (!row.overrides.isEmpty()) args << "--overrides" << Write("over.ini", row.overrides);
    ASSERT_EQ(Apply(args + QStringList{pc}), 0);
    EXPECT_EQ(Value(pc, "起動方式", "方式"), row.after);
    EXPECT_EQ(Value(pc, "起動終了時刻", "1-0-0"), "17:30");
  }
}

TEST_F(TimetableFiles, AnOfficeFileInUtf8ReadsAsTheSame) {
  const QString cp932 = Write("office.ini", Office());
  QFile utf8(dir_.filePath("office-utf8.ini"));
  ASSERT_TRUE(utf8.open(QIODevice::WriteOnly));
  utf8.write(Office().join("\n").toUtf8() + "\n");
  utf8.close();
  const auto a = ReadTimetableFile(cp932);
  const auto b = ReadTimetableFile(utf8.fileName());
  ASSERT_TRUE(a.image && b.image);
  EXPECT_EQ(b.image->Value("起動終了時刻", "1-3-0"), "17:30");
  EXPECT_EQ(b.image->SectionLines("祝日"), a.image->SectionLines("祝日"));
}

// --check says what both programs make of a file from elsewhere: the week they
// read from it, and a fault, named by line, where they would misread it. Every
// message names a byte the terminal would not show.
TEST_F(TimetableFiles, CheckSaysWhatTheProgramsMakeOfTheFilesBytes) {
  struct Row {
    const char* fixture;
    int exit;
    std::vector<const char*> told;  // each a part of the report
    const char* not_told;
  };
  const Row rows[] = {
      {"office-utf8.ini", kCommandOk, {"UTF-8 で書かれています", "CP932 で書き直します"}, "起動も終了もありません"},
      {"office-bom.ini", kCommandOk, {"1行目", "BOM（0xEF 0xBB 0xBF）"}, "起動も終了もありません"},
      {"office-dos-eof.ini", kCommandOk, {}, "登録日2"},
      {"office-mixed.ini", kCommandCheckFailed, {"27行目: この行は UTF-8 で", "28行目", "33行目"}, "26行目"},
      {"office-eof-inside.ini", kCommandCheckFailed, {"[不在] 登録日2 = \"2027/3/2(0x1A)\": 年月日を"}, "\x1A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    const QString path = QStringLiteral(ZETRIN_TEST_DATA_DIR "/設定/fixtures/") + QString::fromUtf8(row.fixture);
    const QByteArray before = ReadBytes(path);
    QString out, err;
    QTextStream os(&out), es(&err);
    EXPECT_EQ(RunCheckCommand({"--check", path}, platform_, os, es), row.exit) << err.toStdString();
    for (const char* part : row.told) EXPECT_TRUE(err.contains(QString::fromUtf8(part))) << err.toStdString();
    EXPECT_FALSE(err.contains(QString::fromUtf8(row.not_told))) << err.toStdString();
    EXPECT_EQ(ReadBytes(path), before);
    // What the check passes is what the programs' reader gives.
    if (row.exit == kCommandOk) {
      const ProfileImage image = ProfileImage::ReadFile(path);
      EXPECT_EQ(image.Value("起動終了時刻", "0-0-0"), "8:30");
      EXPECT_EQ(image.Value("自動実行時プログラム", "プログラム名0"), "日報");
      EXPECT_EQ(image.SectionLines("不在"), QStringList({"登録日1=2027/3/1", "登録日2=2027/3/2"}));
    }
  }
}

// The programs, started without a display: the commands never need one.
TEST_F(TimetableFiles, TheSimulatedEditorRunsBothCommandsWithoutADisplay) {
  const QString editor = QStringLiteral(ZETRIN_SIM_DIR "/Zetrin設定_121");
  if (!QFile::exists(editor)) GTEST_SKIP() << "the simulated editor is not built";
  const QString office = Write("office.ini", Office());
  const QString bad = Write("bad.ini", Office({}).replaceInStrings("0-1-0=8:30", "0-1-0=8:61"));
  const QString pc = Write("pc.ini", {"[次回起動]", "時刻=8:30"});
  auto run = [&](const QStringList& args, QString* out, QString* err) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("ZETRIN_SIM_ROOT", dir_.filePath("root"));
    p.setProcessEnvironment(env);
    p.start(editor, args);
    if (!p.waitForFinished(30000)) return -1;
    *out = QString::fromUtf8(p.readAllStandardOutput());
    *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  };
  QString out, err;
  EXPECT_EQ(run({"--check", office}, &out, &err), 0) << err.toStdString();
  EXPECT_EQ(run({"--check", bad}, &out, &err), 2);
  EXPECT_TRUE(err.contains("[起動終了時刻] 0-1-0 = \"8:61\"")) << err.toStdString();
  EXPECT_EQ(run({"--check", dir_.filePath("none.ini")}, &out, &err), 1);
  EXPECT_EQ(run({"--apply", bad, pc}, &out, &err), 2);
  EXPECT_EQ(Value(pc, "起動終了時刻", "0-1-0"), "");
  EXPECT_EQ(run({"--apply", office, pc}, &out, &err), 0) << err.toStdString();
  EXPECT_EQ(out.trimmed(), "changed");
  EXPECT_EQ(Value(pc, "起動終了時刻", "0-1-0"), "8:30");
}

}  // namespace
}  // namespace zetrin::editor
