// The profile layer on real files in a temporary folder: hand-made CP932 fixtures,
// damaged and oversized input, the exact bytes on disk after writes, failures that
// must leave the old file, and real processes writing at once or being killed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <thread>

#include "OtherUser.h"
#include "ProfileFile.h"
#include "SmallDisk.h"
#include "TestFiles.h"

namespace zetrin {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QByteArray Sj(const char* utf8) { return EncodeCp932(U(utf8)); }

using zetrin::testing::ReadBytes;
using zetrin::testing::WriteBytes;

QByteArray Fixture(const char* name) {
  return ReadBytes(QStringLiteral(ZETRIN_TEST_DATA_DIR "/shared/fixtures/") + QLatin1String(name));
}

struct StatInfo {
  mode_t mode = 0;
  ino_t inode = 0;
  nlink_t links = 0;
};
StatInfo Stat(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_ino, st.st_nlink};
}

QStringList FolderEntries(const QString& path) {
  return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(U("Zetrin設定.ini"));
  }
  QTemporaryDir dir_;
  QString path_;
};

TEST_F(ProfileStoreTest, ReadsFileMadeOnWindows) {
  WriteBytes(path_, Fixture("windows.ini"));
  const ProfileImage image = ProfileImage::ReadFile(path_);
  struct Row {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Row rows[] = {
      {"起動終了時刻", "0-0-0", "8:30"},   // first of duplicates
      {"起動終了時刻", "1-0-0", "17:30"},  // blanks around key and value
      {"起動終了時刻", "0-1-0", "8:45"},   // tabs and quotes
      {"起動終了時刻", "イコールの無い行", ""},
      {"", "孤立", ""},  // before any section
      {"NTPサーバー", "サーバー0", "ntp.nict.jp"},
      {"NTPサーバー", "サーバー1", ""},  // only in the second, shadowed section
      {"tasktray", "ICON", "1"},
      {"祝日", "登録日2", ""},
      {"次回起動", "時刻", "8:30"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(image.Value(U(r.section), U(r.key)), U(r.expected)) << r.section << " " << r.key;
  // 3 bytes of "C:\" and then two-byte characters whose trail byte is a backslash:
  // 254 would split one, so the value stops at 253 bytes.
  QString path0 = U("C:\\");
  for (int i = 0; i < 125; ++i) path0 += U("表");
  EXPECT_EQ(image.Value(U("長い値"), U("パス0")), path0);
  EXPECT_EQ(ReadProfileSection(path_, U("祝日")),
            QStringList({U("登録日1=2027/1/1"), U("登録日3=2027/1/11")}));
  EXPECT_EQ(ReadProfileString(path_, U("次回起動"), U("時刻")), U("8:30"));
}

TEST_F(ProfileStoreTest, WritesChangeOnlyTheirLines) {
  const QByteArray original = Fixture("windows.ini");
  WriteBytes(path_, original);
  ASSERT_TRUE(WriteProfileString(path_, U("次回起動"), U("時刻"), U("9:05")));
  QByteArray expected = original;
  expected.replace(Sj("時刻=8:30"), Sj("時刻=9:05"));
  EXPECT_EQ(ReadBytes(path_), expected);

  ASSERT_TRUE(WriteProfileString(path_, U("祝日"), U("登録日4"), U("2027/2/11")));
  expected.replace(Sj("登録日3=2027/1/11\r\n"), Sj("登録日3=2027/1/11\r\n登録日4=2027/2/11\r\n"));
  EXPECT_EQ(ReadBytes(path_), expected);

  ASSERT_TRUE(DeleteProfileKey(path_, U("起動終了時刻"), U("1-0-0")));
  expected.replace(Sj("1-0-0 = 17:30 \r\n"), "");
  EXPECT_EQ(ReadBytes(path_), expected);

  ASSERT_TRUE(WriteProfileSection(path_, U("祝日"), {U("登録日1=2028/1/1")}));
  expected.replace(Sj("登録日1=2027/1/1\r\n登録日3=2027/1/11\r\n登録日4=2027/2/11\r\n"),
                   Sj("登録日1=2028/1/1\r\n"));
  EXPECT_EQ(ReadBytes(path_), expected);

  // Both sections of that name go: the second cannot come back in place of the first.
  ASSERT_TRUE(DeleteProfileSection(path_, U("ntpサーバー")));
  expected.replace(Sj("[NTPサーバー]\r\nサーバー0=ntp.nict.jp\r\n"), "");
  expected.replace(Sj("[ntpサーバー]\r\nサーバー1=二つ目の同名セクション\r\n"), "");
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(ReadProfileString(path_, U("NTPサーバー"), U("サーバー1")), U(""));

  ASSERT_TRUE(WriteProfileString(path_, U("不在"), U("登録日1"), U("2027/1/8")));
  expected += Sj("[不在]\r\n登録日1=2027/1/8\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(ProfileStoreTest, DamagedFileReadsWhatItCanAndKeepsTheRest) {
  const QByteArray original = Fixture("damaged.ini");
  WriteBytes(path_, original);
  const ProfileImage image = ProfileImage::ReadFile(path_);
  EXPECT_EQ(image.Value("a", "k1"), "one");
  EXPECT_EQ(image.Value("a", "k2"), "two");
  EXPECT_EQ(image.Value("b", "k3"), "three");
  EXPECT_EQ(image.Value("a", "raw").size(), 5);  // one replacement character per bad byte at most
  EXPECT_TRUE(image.Value("a", "raw").contains(QChar(QChar::ReplacementCharacter)));

  ASSERT_TRUE(WriteProfileString(path_, "a", "k4", U("四")));
  ASSERT_TRUE(WriteProfileString(path_, "b", "k5", "five"));
  QByteArray expected = original;
  expected.replace("k2=two\r\n", "k2=two\r\nk4=" + Sj("四") + "\r\n");
  expected += "\r\nk5=five\r\n";
  EXPECT_EQ(ReadBytes(path_), expected);
}

// Files from other machines and editors: a byte-order mark, the DOS end-of-file
// byte, UTF-8 in whole or in part. Each reads to the week it holds, and the first
// write that changes something leaves a CP932 file the programs read as before.
TEST_F(ProfileStoreTest, FilesFromElsewhereReadAsTheyMeanAndWriteAsCp932) {
  struct Case {
    const char* fixture;
    bool mark, utf8, end_mark;
  };
  const Case cases[] = {
      {"bom.ini", true, false, false},
      {"dos-eof.ini", false, false, true},
      {"utf8.ini", false, true, false},
      {"utf8-bom.ini", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const QByteArray original = Fixture(c.fixture);
    WriteBytes(path_, original);
    const ProfileImage image = ProfileImage::ReadFile(path_);
    EXPECT_EQ(image.Value(U("起動終了時刻"), "0-0-0"), "8:30");
    EXPECT_EQ(image.Value(U("NTPサーバー"), U("サーバー0")), "ntp.example.jp");
    EXPECT_EQ(image.SectionLines(U("不在")), QStringList({U("登録日1=2027/3/1"), U("登録日2=2027/3/2")}));
    EXPECT_EQ(image.Source().byte_order_mark, c.mark);
    EXPECT_EQ(image.Source().utf8, c.utf8);
    EXPECT_EQ(image.Source().end_of_file_mark, c.end_mark);
    EXPECT_TRUE(image.Utf8Lines().empty());

    // A write that changes nothing leaves the file as it came.
    ASSERT_TRUE(ModifyProfile(path_, [](ProfileImage&) {}));
    EXPECT_EQ(ReadBytes(path_), original);

    ASSERT_TRUE(WriteProfileString(path_, U("不在"), U("登録日3"), U("2027/3/3")));
    const QByteArray written = ReadBytes(path_);
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(written.endsWith('\x1A'), c.end_mark);
    EXPECT_NE(written.indexOf(Sj("[起動終了時刻]")), -1);
    const ProfileImage again = ProfileImage::FromBytes(written);
    EXPECT_FALSE(again.Source().RewritesFile());
    EXPECT_EQ(again.Value(U("起動終了時刻"), "1-0-0"), "17:30");
    EXPECT_EQ(again.SectionLines(U("不在")),
              QStringList({U("登録日1=2027/3/1"), U("登録日2=2027/3/2"), U("登録日3=2027/3/3")}));
  }
  // The end mark stays the end: what is added goes in front of it, byte for byte.
  WriteBytes(path_, Fixture("dos-eof.ini"));
  ASSERT_TRUE(WriteProfileString(path_, U("不在"), U("登録日3"), U("2027/3/3")));
  QByteArray expected = Fixture("dos-eof.ini");
  expected.chop(1);
  EXPECT_EQ(ReadBytes(path_), expected + Sj("\r\n登録日3=2027/3/3\r\n") + "\x1A");
}

TEST_F(ProfileStoreTest, TextCp932CannotHoldOrHalfUtf8IsNamedByLine) {
  // A UTF-8 file with a character CP932 lacks would lose it on the rewrite.
  const QByteArray unstorable = Fixture("utf8-unstorable.ini");
  WriteBytes(path_, unstorable);
  const ProfileImage image = ProfileImage::ReadFile(path_);
  EXPECT_EQ(image.Source().unstorable_lines, std::vector<int>({2}));
  const Status refused = WriteProfileString(path_, U("次回起動"), U("時刻"), U("8:30"));
  EXPECT_FALSE(refused);
  EXPECT_TRUE(refused.error.contains(U("2 行目"))) << refused.error.toStdString();
  EXPECT_EQ(ReadBytes(path_), unstorable);

  // Half-width katakana alone can pair into two-byte UTF-8; the file is CP932.
  const QByteArray kana = Sj("[a]\r\nj=ﾃｽ\r\n");
  const ProfileImage katakana = ProfileImage::FromBytes(kana);
  EXPECT_FALSE(katakana.Source().utf8);
  EXPECT_EQ(katakana.Value("a", "j"), U("ﾃｽ"));
  EXPECT_EQ(katakana.Bytes(), kana);

  // Half CP932, half UTF-8: read as CP932, the UTF-8 lines named.
  const ProfileImage mixed = ProfileImage::FromBytes(Fixture("mixed.ini"));
  EXPECT_FALSE(mixed.Source().utf8);
  EXPECT_EQ(mixed.Value(U("起動終了時刻"), "0-0-0"), "8:30");
  EXPECT_EQ(mixed.Utf8Lines(), std::vector<int>({4, 5}));
}

TEST_F(ProfileStoreTest, MissingEmptyAndGarbageFiles) {
  EXPECT_EQ(ReadProfileString(path_, "a", "k"), "");
  EXPECT_TRUE(ReadProfileSection(path_, "a").isEmpty());
  EXPECT_TRUE(DeleteProfileKey(path_, "a", "k"));  // nothing to delete, nothing made
  EXPECT_FALSE(QFile::exists(path_));

  // A missing file is created, with the permissions new files get.
  ASSERT_TRUE(WriteProfileString(path_, U("次回起動"), U("時刻"), U("8:30")));
  EXPECT_EQ(ReadBytes(path_), Sj("[次回起動]\r\n時刻=8:30\r\n"));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Stat(path_).mode, 0666 & ~mask);

  WriteBytes(path_, "");
  EXPECT_EQ(ReadProfileString(path_, U("次回起動"), U("時刻")), "");
  ASSERT_TRUE(WriteProfileString(path_, "s", "k", "v"));
  EXPECT_EQ(ReadBytes(path_), "[s]\r\nk=v\r\n");

  // Binary noise: whatever lines it makes, a write adds its own and keeps every byte.
  QByteArray noise(64 * 1024, '\0');
  QRandomGenerator rng(1234);
  for (char& c : noise) c = static_cast<char>(rng.bounded(256));
  noise.append('x');  // ends without a line end
  WriteBytes(path_, noise);
  EXPECT_EQ(ReadProfileString(path_, U("新しい"), "k"), "");
  ASSERT_TRUE(WriteProfileString(path_, U("新しい"), "k", "v"));
  EXPECT_EQ(ReadBytes(path_), noise + "\r\n" + Sj("[新しい]\r\nk=v\r\n"));
  EXPECT_EQ(ReadProfileString(path_, U("新しい"), "k"), "v");
}

TEST_F(ProfileStoreTest, LargeFileAndLargeValues) {
  // Several megabytes: many sections and keys, long values, garbage lines.
  QByteArray big;
  const QByteArray kb_value(8 * 1024, 'v');
  for (int s = 0; s < 400; ++s) {
    big += Sj("[区分") + QByteArray::number(s) + "]\r\n";
    for (int k = 0; k < 100; ++k)
      big += "key" + QByteArray::number(k) + "=" + QByteArray::number(s * 1000 + k) + "\r\n";
    big += "no equals sign here\r\n";
    big += "long=" + kb_value + "\r\n";
  }
  ASSERT_GT(big.size(), 3 * 1024 * 1024);
  WriteBytes(path_, big);
  const ProfileImage image = ProfileImage::ReadFile(path_);
  EXPECT_EQ(image.Value(U("区分0"), "key0"), "0");
  EXPECT_EQ(image.Value(U("区分399"), "key99"), "399099");
  EXPECT_EQ(image.Value(U("区分17"), "long"), QString(254, u'v'));
  EXPECT_EQ(image.SectionLines(U("区分5")).size(), 102);  // the line without "=" too
  EXPECT_EQ(image.SectionLines(U("区分5")).last().size(), 4 + 1 + 254);

  ASSERT_TRUE(WriteProfileString(path_, U("区分200"), "key50", "changed"));
  QByteArray expected = big;
  const QByteArray old_line = "\r\nkey50=200050\r\n";
  expected.replace(expected.indexOf(old_line), old_line.size(), "\r\nkey50=changed\r\n");
  EXPECT_EQ(ReadBytes(path_), expected);
}

TEST_F(ProfileStoreTest, KeepsPermissionsAndFollowsLinks) {
  WriteBytes(path_, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0640), 0);
  const ino_t before = Stat(path_).inode;
  ASSERT_TRUE(WriteProfileString(path_, "s", "k", "2"));
  EXPECT_EQ(Stat(path_).mode, 0640u);
  EXPECT_NE(Stat(path_).inode, before);  // replaced, not rewritten in place
  EXPECT_EQ(ReadProfileString(path_, "s", "k"), "2");

  const QString link = dir_.filePath("link.ini");
  ASSERT_TRUE(QFile::link(path_, link));
  ASSERT_TRUE(WriteProfileString(link, "s", "k", "3"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadProfileString(path_, "s", "k"), "3");
  // No temporary file stays behind.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"link.ini", U("Zetrin設定.ini")}));
}

TEST_F(ProfileStoreTest, FailedWritesLeaveTheOldFile) {
  // A missing folder fails and creates nothing.
  const QString nowhere = dir_.filePath(U("無い/Zetrin設定.ini"));
  Status s = WriteProfileString(nowhere, "s", "k", "v");
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(s.error.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath(U("無い"))));

  // A FIFO in place of the file neither hangs a read nor gets replaced.
  const QString fifo = dir_.filePath("fifo.ini");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_EQ(ReadProfileString(fifo, "s", "k"), "");
  EXPECT_FALSE(WriteProfileString(fifo, "s", "k", "v").ok);

  // The settings path is a folder: it cannot be read, so it is not replaced.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
  s = WriteProfileString(dir_.filePath("folder.ini"), "s", "k", "v");
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(QFileInfo(dir_.filePath("folder.ini")).isDir());

  // The temporary file cannot be made (its name is taken by a folder that is not
  // empty): the write fails and the file stays as it was, byte for byte.
  const QByteArray original = Fixture("windows.ini");
  WriteBytes(path_, original);
  const QString blocker = dir_.filePath(U(".Zetrin設定.ini.tmp"));
  ASSERT_TRUE(QDir().mkpath(blocker + "/inside"));
  s = ProfileBatch()
          .SetValue(U("次回起動"), U("時刻"), U("1:00"))
          .DeleteSection(U("祝日"))
          .ApplyTo(path_);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.error.contains(U("一時ファイル"))) << s.error.toStdString();
  EXPECT_EQ(ReadBytes(path_), original);
}

TEST_F(ProfileStoreTest, ALockHeldByAHungWriterFailsTheWriteInBoundedTime) {
  const QByteArray original = Fixture("windows.ini");
  WriteBytes(path_, original);
  // Another open file description of the folder: flock sees it as another writer.
  const int other = ::open(QFile::encodeName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  QElapsedTimer took;
  took.start();
  const Status s = WriteProfileString(path_, U("次回起動"), U("時刻"), U("1:00"));
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.error.contains(U("ロックできません"))) << s.error.toStdString();
  EXPECT_EQ(ReadBytes(path_), original);

  // A writer that lets go within the wait is waited for.
  std::thread releaser([other] {
    ::usleep(300 * 1000);
    ::flock(other, LOCK_UN);
  });
  EXPECT_TRUE(WriteProfileString(path_, U("次回起動"), U("時刻"), U("1:00")).ok);
  releaser.join();
  EXPECT_EQ(ReadProfileString(path_, U("次回起動"), U("時刻")), U("1:00"));
  ::close(other);
}

// As an office user meets it: a folder set up so that only the file may be written
// (no new files), and one where neither may be.
TEST_F(ProfileStoreTest, FolderThatTakesNoNewFileIsWrittenInPlaceWhereTheFileAllows) {
  testing::OtherUser user;
  if (!user.Available()) GTEST_SKIP() << "running as root without a user nobody";
  const QByteArray original = Fixture("windows.ini");
  WriteBytes(path_, original);
  testing::OtherUser::OpenUp(dir_.path());  // the helper may enter, but not create
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0555), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0666), 0);
  const ino_t inode = Stat(path_).inode;
  const QString writer = QStringLiteral(ZETRIN_PROFILE_WRITER);

  testing::HelperRun r = user.Run(writer, {path_, "set", U("次回起動"), U("時刻"), "9:05"});
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  QByteArray expected = original;
  expected.replace(Sj("時刻=8:30"), Sj("時刻=9:05"));
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(Stat(path_).inode, inode);  // the same file, written in place
  // Shorter content leaves no tail of the old one.
  r = user.Run(writer, {path_, "set", U("長い値"), U("パス0"), "x"});
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_EQ(ProfileImage::ReadFile(path_).Value(U("長い値"), U("パス0")), "x");
  EXPECT_EQ(ProfileImage::ReadFile(path_).Value(U("次回起動"), U("時刻")), "9:05");

  // Neither folder nor file may be written: a failure that says why, the file as it was.
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0644), 0);
  const QByteArray before = ReadBytes(path_);
  r = user.Run(writer, {path_, "set", U("次回起動"), U("時刻"), "1:00"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.contains(U("Zetrin設定.ini"))) << r.err.toStdString();
  EXPECT_EQ(ReadBytes(path_), before);
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
}

// A second name for the settings file (as an office might give the folder of a
// second copy of the programs): a replacement would leave that name with the old
// content, so the file is written where it is and both names see every save.
TEST_F(ProfileStoreTest, AFileWithTwoNamesIsWrittenWhereItIs) {
  WriteBytes(path_, Fixture("windows.ini"));
  ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0640), 0);
  const QString other = dir_.filePath(U("もう一つの名前.ini"));
  ASSERT_EQ(::link(QFile::encodeName(path_).constData(), QFile::encodeName(other).constData()), 0);
  const ino_t inode = Stat(path_).inode;

  ASSERT_TRUE(WriteProfileString(path_, U("次回起動"), U("時刻"), U("9:05")));
  EXPECT_EQ(ReadProfileString(other, U("次回起動"), U("時刻")), U("9:05"));
  ASSERT_TRUE(WriteProfileString(other, U("祝日"), U("登録日1"), U("2027/5/3")));
  EXPECT_EQ(ReadProfileString(path_, U("祝日"), U("登録日1")), U("2027/5/3"));
  // Shorter content leaves no tail of the old one, under either name.
  const qsizetype longer = ReadBytes(path_).size();
  ASSERT_TRUE(WriteProfileSection(path_, U("長い値"), {U("パス0=x")}));
  EXPECT_EQ(ReadBytes(other), ReadBytes(path_));
  EXPECT_LT(ReadBytes(path_).size(), longer);
  EXPECT_EQ(ProfileImage::ReadFile(other).Value(U("長い値"), U("パス0")), "x");
  EXPECT_TRUE(ReadBytes(path_).endsWith(Sj("[次回起動]\r\n時刻=9:05\r\n"))) << ReadBytes(path_).right(40).toStdString();

  EXPECT_EQ(Stat(path_).inode, inode);
  EXPECT_EQ(Stat(other).inode, inode);
  EXPECT_EQ(Stat(path_).links, 2u);
  EXPECT_EQ(Stat(path_).mode, 0640u);
  EXPECT_EQ(FolderEntries(dir_.path()), QStringList({U("Zetrin設定.ini"), U("もう一つの名前.ini")}));
}

// A disk with no room left: whichever way the file is written (replaced, or in
// place for a second name or a folder that takes no new file), the save fails
// naming the file and the reason, and the file holds its old bytes, whole.
TEST_F(ProfileStoreTest, AFullDiskLeavesTheOldFileWhole) {
  testing::SmallDisk disk;
  if (!disk.Mounted()) GTEST_SKIP() << disk.Error().toStdString();
  const QString file = disk.FilePath(U("Zetrin設定.ini"));
  const QByteArray original = testing::SmallDisk::PadToPage(Fixture("windows.ini"));
  WriteBytes(file, original);
  ASSERT_GT(disk.Fill(), 0);
  const QString no_space = QString::fromLocal8Bit(strerror(ENOSPC));
  // One byte more than the file holds needs a page the disk no longer has.
  const auto grow = [&](const QString& path) {
    return WriteProfileString(path, U("次回起動"), U("時刻"), U("18:30"));
  };
  const auto expect_failed = [&](const Status& s, const char* how, const char* name) {
    EXPECT_FALSE(s.ok) << how;
    EXPECT_TRUE(s.error.contains(U(name)) && s.error.contains(no_space))
        << how << ": " << s.error.toStdString();
    EXPECT_EQ(ReadBytes(file), original) << how;
  };

  expect_failed(grow(file), "replaced", "Zetrin設定.ini");
  EXPECT_EQ(FolderEntries(disk.Path()), QStringList({U("Zetrin設定.ini"), testing::SmallDisk::kFiller}));

  const QString other = disk.FilePath(U("別名.ini"));
  ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
  const ino_t inode = Stat(file).inode;
  Status s = grow(other);
  expect_failed(s, "in place, second name", "別名.ini");
  EXPECT_TRUE(s.error.contains(U("元の内容のまま"))) << s.error.toStdString();
  EXPECT_EQ(Stat(file).inode, inode);
  // A change that needs no more room lands in place even on the full disk.
  ASSERT_TRUE(WriteProfileString(other, U("次回起動"), U("時刻"), U("9:05")));
  QByteArray changed = original;
  changed.replace(Sj("時刻=8:30"), Sj("時刻=9:05"));
  EXPECT_EQ(ReadBytes(file), changed);
  ASSERT_EQ(::unlink(QFile::encodeName(other).constData()), 0);

  // The folder takes no new file from an office user; the file may be written.
  testing::OtherUser user;
  if (user.Available()) {
    ASSERT_EQ(::chmod(QFile::encodeName(disk.Path()).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    const testing::HelperRun r =
        user.Run(QStringLiteral(ZETRIN_PROFILE_WRITER), {file, "set", U("次回起動"), U("時刻"), "18:30"});
    ::chmod(QFile::encodeName(disk.Path()).constData(), 0755);
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(U("Zetrin設定.ini")) && r.err.contains(U("元の内容のまま")) && r.err.contains(no_space))
        << r.err.toStdString();
    EXPECT_EQ(ReadBytes(file), changed);
    EXPECT_EQ(Stat(file).inode, inode);
  }

  // With room again the same write lands.
  disk.Free();
  ASSERT_TRUE(grow(file));
  EXPECT_EQ(ReadProfileString(file, U("次回起動"), U("時刻")), U("18:30"));
  EXPECT_EQ(FolderEntries(disk.Path()), QStringList({U("Zetrin設定.ini")}));
}

TEST_F(ProfileStoreTest, TextsCp932CannotHoldAreRefusedWhole) {
  struct Case {
    const char* text;
    qsizetype at;
  } cases[] = {
      {"C:\業務\日報.xls", -1}, {"ｶﾀｶﾅ", -1}, {"～全角チルダ", -1},
      {"Müller", 1},             {"café", 3},           {"波〜線", 1},
      {"−" "5", 0},          {"予定😀", 2},   {"①②", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstUnstorable(U(c.text)), c.at) << c.text;

  WriteBytes(path_, Sj("[s]\r\nk=1\r\n"));
  const QByteArray before = ReadBytes(path_);
  Status s = ProfileBatch().SetValue("s", "k", "2").SetValue("s", "p", U("/home/Müller")).ApplyTo(path_);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.error.contains(U("ü"))) << s.error.toStdString();
  s = ProfileBatch().ReplaceSection(U("祝日"), {U("登録日1=2027/1/1"), U("登録日2=é")}).ApplyTo(path_);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(ProfileStoreTest, UpdateWorksFromTheFileAsItIsUnderTheLock) {
  WriteBytes(path_, Sj("[不在]\r\n登録日1=2027/1/8\r\n"));
  ProfileBatch batch;
  batch.Update([](ProfileImage& image) {
    QStringList lines = image.SectionLines(U("不在"));
    lines << U("登録日%1=2027/2/2").arg(lines.size() + 1);
    image.ReplaceSection(U("不在"), lines);
  });
  // Another program writes between the batch being made and being applied.
  ASSERT_TRUE(WriteProfileString(path_, U("不在"), U("登録日2"), U("2027/1/9")));
  ASSERT_TRUE(batch.ApplyTo(path_));
  EXPECT_EQ(ReadProfileSection(path_, U("不在")),
            (QStringList{U("登録日1=2027/1/8"), U("登録日2=2027/1/9"), U("登録日3=2027/2/2")}));
}

TEST_F(ProfileStoreTest, BatchLandsWholeOrNotAtAll) {
  WriteBytes(path_, Sj("[祝日]\r\n登録日1=2027/1/1\r\n[次回起動]\r\n時刻=8:30\r\n"));
  ProfileBatch batch;
  batch.SetValue(U("起動時調整時間"), U("時間"), "30")
      .ReplaceSection(U("祝日"), {U("登録日1=2027/5/3"), U("登録日2=2027/5/4")})
      .DeleteKey(U("次回起動"), U("時刻"))
      .SetValue(U("起動時調整時間"), U("時間"), "45");
  EXPECT_FALSE(batch.IsEmpty());
  ASSERT_TRUE(batch.ApplyTo(path_));
  EXPECT_EQ(ReadBytes(path_), Sj("[祝日]\r\n登録日1=2027/5/3\r\n登録日2=2027/5/4\r\n[次回起動]\r\n"
                                 "[起動時調整時間]\r\n時間=45\r\n"));

  // One edit that cannot be stored fails the whole batch before the file is touched.
  const QByteArray before = ReadBytes(path_);
  const ino_t inode = Stat(path_).inode;
  const Status s = ProfileBatch().SetValue("s", "k", "v").SetValue("s", "a=b", "v").ApplyTo(path_);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(Stat(path_).inode, inode);
}

QString WriterPath() { return QStringLiteral(ZETRIN_PROFILE_WRITER); }

TEST_F(ProfileStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  WriteBytes(path_, Fixture("windows.ini"));
  constexpr int kCount = 150;
  QProcess a, b;
  a.start(WriterPath(), {path_, "keys", "A", QString::number(kCount)});
  b.start(WriterPath(), {path_, "keys", "B", QString::number(kCount)});
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  const ProfileImage image = ProfileImage::ReadFile(path_);
  const QString section = U("競合");
  EXPECT_EQ(image.Value(section, "A-last"), QString::number(kCount));
  EXPECT_EQ(image.Value(section, "B-last"), QString::number(kCount));
  int missing = 0;
  for (int i = 1; i <= kCount; ++i)
    for (const char* who : {"A", "B"})
      missing += image.Value(section, QStringLiteral("%1-%2").arg(who).arg(i)) != "1";
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(image.SectionLines(section).size(), 2 * kCount + 2);
  // What was there before is still there.
  EXPECT_TRUE(ReadBytes(path_).startsWith(Fixture("windows.ini")));
}

TEST_F(ProfileStoreTest, WriterKilledAtRandomMomentsLeavesOldOrNew) {
  const QByteArray original = Fixture("windows.ini");
  WriteBytes(path_, original);
  const auto generation = [&] {
    return ProfileImage::ReadFile(path_).Value(U("世代"), "k0").section(u'/', 0, 0).toLongLong();
  };
  QRandomGenerator rng(20270106);
  long long last_generation = 0;
  for (int round = 0; round < 120; ++round) {
    QProcess writer;
    writer.start(WriterPath(), {path_, "generations"});
    ASSERT_TRUE(writer.waitForStarted());
    // Kill only once the writer is writing, at a random moment of its run of writes.
    QElapsedTimer waited;
    waited.start();
    while (generation() <= last_generation && waited.elapsed() < 20000) ::usleep(200);
    ASSERT_GT(generation(), last_generation) << "the writer never wrote, round " << round;
    ::usleep(rng.bounded(0, 3000));
    writer.kill();  // SIGKILL
    ASSERT_TRUE(writer.waitForFinished());

    const QByteArray bytes = ReadBytes(path_);
    ASSERT_TRUE(bytes.startsWith(original)) << "round " << round;
    const ProfileImage image = ProfileImage::FromBytes(bytes);
    const QString first = image.Value(U("世代"), "k0");
    const long long g = first.section(u'/', 0, 0).toLongLong();
    ASSERT_GE(g, last_generation) << "round " << round;  // never back to an older file
    for (int k = 1; k < 10; ++k)
      ASSERT_EQ(image.Value(U("世代"), QStringLiteral("k%1").arg(k)), first) << "round " << round;
    const QStringList list = image.SectionLines(U("一覧"));
    if (g > 0) {
      ASSERT_EQ(list.size(), 20) << "round " << round;
      for (const QString& line : list) ASSERT_TRUE(line.endsWith(u'=' + QString::number(g)));
    }
    last_generation = g;
  }
  // A write after the kills clears what a killed writer left.
  ASSERT_TRUE(WriteProfileString(path_, "s", "k", "v"));
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath(U(".Zetrin設定.ini.tmp"))));
}

}  // namespace
}  // namespace zetrin
