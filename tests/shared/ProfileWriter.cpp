// A second process for the profile tests: writes the settings file the way the
// two programs do, so the tests can run writers side by side and kill them.
//
//   profile_writer PATH keys NAME COUNT
//     COUNT times: a key of its own (NAME-i), then NAME-last = i, each one write
//     (a refused write is tried again, its reason on stderr).
//   profile_writer PATH set SECTION KEY VALUE
//     One write; a failure's text goes to stderr and the exit code is 1.
//   profile_writer PATH generations
//     Forever: reads the generation g in [世代] and writes g+1 into ten keys and a
//     whole section in one batch, until it is killed.
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "ProfileFile.h"

using namespace zetrin;

namespace {

// The lock wait is bounded, and two writers hammering the file back to back can
// keep a polling waiter out past it on a loaded machine. That is a told failure,
// not a lost update, so a write that was refused is tried again; what the test
// checks, that no write that landed is undone by the other writer, stays as it is.
bool WriteWithRetries(const QString& path, const QString& section, const QString& key,
                      const QString& value) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const Status s = WriteProfileString(path, section, key, value);
    if (s) return true;
    std::fprintf(stderr, "%s=%s: %s\n", key.toUtf8().constData(), value.toUtf8().constData(),
                 s.error.toUtf8().constData());
  }
  return false;
}

int Keys(const QString& path, const QString& name, int count) {
  const QString section = QStringLiteral("競合");
  for (int i = 1; i <= count; ++i) {
    if (!WriteWithRetries(path, section, QStringLiteral("%1-%2").arg(name).arg(i), "1")) return 2;
    if (!WriteWithRetries(path, section, name + QStringLiteral("-last"), QString::number(i))) return 3;
  }
  return 0;
}

int Generations(const QString& path) {
  // A long value, so that a write takes long enough to be cut by a kill.
  const QString padding(200, QChar(u'漢'));
  for (;;) {
    const qint64 g = ProfileImage::ReadFile(path)
                         .Value(QStringLiteral("世代"), QStringLiteral("k0"))
                         .section(u'/', 0, 0)
                         .toLongLong() +
                     1;
    ProfileBatch batch;
    const QString value = QString::number(g) + u'/' + padding;
    for (int k = 0; k < 10; ++k)
      batch.SetValue(QStringLiteral("世代"), QStringLiteral("k%1").arg(k), value);
    QStringList lines;
    for (int n = 1; n <= 20; ++n) lines << QStringLiteral("登録日%1=%2").arg(n).arg(g);
    batch.ReplaceSection(QStringLiteral("一覧"), lines);
    if (Status s = batch.ApplyTo(path); !s) {
      std::fprintf(stderr, "%s\n", s.error.toUtf8().constData());
      return 4;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const QString path = QString::fromLocal8Bit(argv[1]);
  const QString mode = QString::fromLatin1(argv[2]);
  if (mode == "keys" && argc == 5)
    return Keys(path, QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
  if (mode == "generations") return Generations(path);
  if (mode == "set" && argc == 6) {
    const Status s = WriteProfileString(path, QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]),
                                        QString::fromUtf8(argv[5]));
    if (!s) std::fprintf(stderr, "%s\n", s.error.toUtf8().constData());
    return s ? 0 : 1;
  }
  return 1;
}
