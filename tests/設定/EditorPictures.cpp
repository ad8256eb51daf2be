// Takes pictures of the three editor pages, filled from the example settings,
// for the documentation: editor-pictures OUTPUT_FOLDER (run under a display,
// e.g. xvfb-run). Uses the fake platform, so nothing outside the window is touched.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "EditorModule.h"
#include "EditorWidgets.h"
#include "EditorWindows.h"
#include "FakePlatform.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"

namespace {

bool Save(QWidget* w, const QString& path) {
  QTest::qWait(200);
  const bool ok = w->grab().save(path);
  std::printf("%s %dx%d %s\n", qPrintable(path), w->width(), w->height(), ok ? "saved" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "Asia/Tokyo", 1);
  QApplication app(argc, argv);
  app.setFont(zetrin::editor::EditorFont());
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir dir;
  const QString settings = QDir(dir.path()).filePath(zetrin::settings::kFileName);
  if (!QFile::copy(QStringLiteral(ZETRIN_EXAMPLES_DIR "/Zetrin設定.ini"), settings)) return 1;
  QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner);

  zetrin::testing::FakePlatform platform;
  platform.instance.other_running = true;  // "Zetrin再起動" enabled
  zetrin::editor::EditorModule module(platform, dir.path());
  zetrin::editor::EditorWindows windows(module);
  bool ok = true;

  windows.Start();
  auto* f1 = windows.page1();
  // The first automatic-start program selected, so its run marks show green.
  module.Text3Click(0);
  ok &= Save(f1, QDir(out).filePath("editor-page1.png"));

  // Straight to the pages: the example leaves days without times, which the
  // checks behind "次へ" would refuse.
  windows.OpenPage(2);
  if (!windows.page2()) return 1;
  ok &= Save(windows.page2(), QDir(out).filePath("editor-page2.png"));

  windows.OpenPage(3);
  if (!windows.page3()) return 1;
  module.Page3Option1Click(0);
  ok &= Save(windows.page3(), QDir(out).filePath("editor-page3.png"));
  // The same page after "祝日の自動入力", on a fixed day so the picture stays the same.
  platform.clock.SetNow(QDateTime(QDate(2026, 12, 24), QTime(10, 0)));
  module.Page3Command5Click();
  ok &= Save(windows.page3(), QDir(out).filePath("editor-page3-holidays.png"));
  return ok ? 0 : 1;
}
