#include "Form1.h"

#include <QCloseEvent>

#include "DesktopHabits.h"
#include "Twips.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

// Timetable grid, in twips.
constexpr int kGridLeft = 1260;
constexpr int kGridTop = 570;
constexpr int kCellWidth = 570;
constexpr int kCellStep = 585;
constexpr int kRowHeight = 270;
constexpr int kClassStep = 570;
// Program lists, in twips.
constexpr int kListLeft = 6060;
constexpr int kListRowStep = 285;
constexpr int kNameWidth = 1680;
constexpr int kPathLeft = 7800;
constexpr int kPathWidth = 3780;
constexpr int kBrowseLeft = 11610;
constexpr int kDelayLeft = 12000;
constexpr int kDelayWidth = 840;

// Names a screen reader gives each box and browse button, in the page's own
// words: the row's heading, the column's heading and the row's number.
void NameForScreenReaders(Form1& f) {
  for (int c = 0; c < s::kDayClassCount; ++c)
    for (int st = 0; st < 2; ++st)
      for (int p = 0; p < s::kPeriodCount; ++p)
        f.Text1[TimeBoxIndex(st, c, p)]->setAccessibleName(
            QStringLiteral("%1 %2 %3").arg(settings::kDayClassNames[c], st == 0 ? "開始" : "終了").arg(p + 1));
  auto name_row = [](const QString& list, int n, QWidget* name, QWidget* path, QWidget* browse, QWidget* delay) {
    name->setAccessibleName(QStringLiteral("%1 プログラム名 %2").arg(list).arg(n));
    path->setAccessibleName(QStringLiteral("%1 パス %2").arg(list).arg(n));
    browse->setAccessibleName(QStringLiteral("%1 パス %2 の参照").arg(list).arg(n));
    delay->setAccessibleName(QStringLiteral("%1 遅延 %2").arg(list).arg(n));
  };
  for (int i = 0; i < s::kAutoProgramCount; ++i)
    name_row(QStringLiteral("自動実行時"), i + 1, f.Text3[i], f.Text4[i], f.Command1[i], f.Text5[i]);
  for (int i = 0; i < s::kManualProgramCount; ++i)
    name_row(QStringLiteral("手動起動時"), i + 1, f.Text6[i], f.Text7[i], f.Command4[i], f.Text8[i]);
  for (int i = 0; i < 2; ++i) f.Text2[i]->setAccessibleName(QStringLiteral("NTPサーバー %1").arg(i + 1));
  f.Text9->setAccessibleName(QStringLiteral("起動時調整時間 (秒)"));
  f.Text10->setAccessibleName(QStringLiteral("1日の開始時刻 (h:mm)"));
  f.Command7->setAccessibleName(QStringLiteral("予定表 作成"));
  f.Command8->setAccessibleName(QStringLiteral("予定表 閲覧"));
}

}  // namespace

Form1::Form1(EditorModule& module, QWidget* parent)
    : QWidget(parent, FixedSizeWindowFlags(Qt::Window)),
      module_(module) {
  setWindowTitle(QStringLiteral("起動設定"));
  setFont(EditorFont());
  setFixedSize(TwipsToPixels(kWidthTwips, this), TwipsToPixels(kHeightTwips, this));
  CreateTimetable();
  CreateProgramLists();
  CreateOptions();
  CreateButtons();
  PressButtonsWithEnter(this);
  NameForScreenReaders(*this);
}

CheckedBox* Form1::AddBox(int left, int top, int width, int height, QString* data) {
  auto* box = new CheckedBox(this);
  PlaceTwips(box, left, top, width, height);
  connect(box, &QLineEdit::textEdited, this, [data](const QString& text) { *data = text; });
  return box;
}

void Form1::CreateTimetable() {
  AddLabel(this, QStringLiteral("起動・終了時刻の設定"), 120, 60, 2300, 240);
  Label18 = AddLabel(this, QString(), 2460, 60, 3400, 240);
  for (int p = 0; p < s::kPeriodCount; ++p)
    AddLabel(this, QString::number(p + 1), kGridLeft + p * kCellStep, 330, kCellWidth, 210,
             Qt::AlignCenter);
  for (int c = 0; c < s::kDayClassCount; ++c) {
    const int top = kGridTop + c * kClassStep;
    Label2[c] = AddLabel(this, settings::kDayClassNames[c], 120, top, 660, 2 * kRowHeight);
    AddLabel(this, QStringLiteral("開始"), 780, top, 450, kRowHeight);
    AddLabel(this, QStringLiteral("終了"), 780, top + kRowHeight, 450, kRowHeight);
    for (int st = 0; st < 2; ++st)
      for (int p = 0; p < s::kPeriodCount; ++p) {
        const int k = TimeBoxIndex(st, c, p);
        CheckedBox* box = AddBox(kGridLeft + p * kCellStep, top + st * kRowHeight, kCellWidth,
                                 kRowHeight, &module_.page1.Text1[k]);
        box->setAlignment(Qt::AlignCenter);
        box->accepts = [box] { return EditorModule::IsTimeBoxText(box->text()); };
        box->refused = [this, box] { module_.Text1Validate(box->text()); };
        // A click only enters the box to type; a run mark changes by a double-click,
        // let through only when no other box refuses to be left.
        box->double_click_marks = true;
        connect(box, &CheckedBox::doubleClicked, this, [this, k] { module_.Text1DoubleClick(k); });
        Text1[k] = box;
      }
  }
}

void Form1::CreateProgramLists() {
  auto heads = [&](int top) {
    AddLabel(this, QStringLiteral("プログラム名"), kListLeft, top, kNameWidth, 240);
    AddLabel(this, QStringLiteral("パス"), kPathLeft, top, kPathWidth, 240);
    AddLabel(this, QStringLiteral("遅延"), kDelayLeft, top, kDelayWidth, 240);
  };
  AddLabel(this, QStringLiteral("起動プログラムの設定(自動実行時)"), kListLeft, 60, 4500, 240);
  heads(330);
  for (int i = 0; i < s::kAutoProgramCount; ++i) {
    const int top = 570 + i * kListRowStep;
    Text3[i] = AddBox(kListLeft, top, kNameWidth, kRowHeight, &module_.page1.Text3[i]);
    Text4[i] = AddBox(kPathLeft, top, kPathWidth, kRowHeight, &module_.page1.Text4[i]);
    Command1[i] = new QPushButton(QStringLiteral("…"), this);
    PlaceTwips(Command1[i], kBrowseLeft, top, 330, kRowHeight);
    Text5[i] = AddBox(kDelayLeft, top, kDelayWidth, kRowHeight, &module_.page1.Text5[i]);
    connect(Text3[i], &CheckedBox::clicked, this, [this, i] { module_.Text3Click(i); });
    for (CheckedBox* box : {Text3[i], Text4[i], Text5[i]})
      connect(box, &QLineEdit::textEdited, this, [this, i] { module_.AutoRowEdited(i); });
    connect(Command1[i], &QPushButton::clicked, this, [this, i] { Forward([&] { module_.Command1Click(i); }); });
  }
  AddLabel(this, QStringLiteral("起動プログラムの設定(手動起動時)"), kListLeft, 4050, 4500, 240);
  for (int i = 0; i < s::kManualProgramCount; ++i) {
    const int top = 4320 + i * kListRowStep;
    Text6[i] = AddBox(kListLeft, top, kNameWidth, kRowHeight, &module_.page1.Text6[i]);
    Text7[i] = AddBox(kPathLeft, top, kPathWidth, kRowHeight, &module_.page1.Text7[i]);
    Command4[i] = new QPushButton(QStringLiteral("…"), this);
    PlaceTwips(Command4[i], kBrowseLeft, top, 330, kRowHeight);
    Text8[i] = AddBox(kDelayLeft, top, kDelayWidth, kRowHeight, &module_.page1.Text8[i]);
    connect(Command4[i], &QPushButton::clicked, this, [this, i] { Forward([&] { module_.Command4Click(i); }); });
  }
}

void Form1::CreateOptions() {
  auto* ntp = new QGroupBox(QStringLiteral("NTPサーバーの設定"), this);
  PlaceTwips(ntp, 120, 6250, 3400, 1020);
  for (int i = 0; i < 2; ++i) {
    AddLabel(ntp, QStringLiteral("サーバー%1").arg(i + 1), 120, 300 + i * 345, 900, 300);
    Text2[i] = AddBox(0, 0, 0, 0, &module_.page1.Text2[i]);
    Text2[i]->setParent(ntp);
    PlaceTwips(Text2[i], 1020, 300 + i * 345, 2250, 300);
  }

  Check1 = new QCheckBox(QStringLiteral("タスクトレイにアイコンを表示する"), this);
  PlaceTwips(Check1, 120, 7380, 3600, 300);
  // While a box refuses to be left, the click is undone by redrawing.
  connect(Check1, &QCheckBox::clicked, this, [this](bool on) {
    if (!CheckedBox::Refusing()) module_.page1.Check1 = on;
    Refresh();
  });

  auto* priority = new QGroupBox(QStringLiteral("土日祝日と不在が競合した場合の優先順位"), this);
  PlaceTwips(priority, kListLeft, 5820, 3750, 780);
  Option1[0] = new QRadioButton(QStringLiteral("土日祝日優先"), priority);
  Option1[1] = new QRadioButton(QStringLiteral("不在優先"), priority);
  PlaceTwips(Option1[0], 180, 330, 1700, 300);
  PlaceTwips(Option1[1], 1980, 330, 1500, 300);
  for (int i = 0; i < 2; ++i)
    connect(Option1[i], &QRadioButton::clicked, this,
            [this, i] {
              if (!CheckedBox::Refusing()) module_.page1.Option1 = {i == 0, i == 1};
              Refresh();
            });

  auto* wake = new QGroupBox(QStringLiteral("起動の方法"), this);
  PlaceTwips(wake, 120, 7800, 12795, 690);
  Option2[0] = new QRadioButton(QStringLiteral("ファームウェアの毎日 0:00 起動に合わせて時計をずらす"), wake);
  Option2[1] = new QRadioButton(QStringLiteral("PC の起動アラームを使う（時計はずらさない）"), wake);
  PlaceTwips(Option2[0], 180, 300, 5900, 300);
  PlaceTwips(Option2[1], 6300, 300, 5900, 300);
  for (int i = 0; i < 2; ++i)
    connect(Option2[i], &QRadioButton::clicked, this, [this, i] {
      if (CheckedBox::Refusing()) {
        Refresh();
        return;
      }
      Forward([&] { module_.Option2Click(i); });
    });

  AddLabel(this, QStringLiteral("起動時調整時間 (秒)"), kListLeft, 6720, 1950, 300);
  Text9 = AddBox(8040, 6720, 700, 300, &module_.page1.Text9);
  Text9->setAlignment(Qt::AlignCenter);
  AddLabel(this, QStringLiteral("1日の開始時刻 (h:mm)"), kListLeft, 7140, 1950, 300);
  Text10 = AddBox(8040, 7140, 700, 300, &module_.page1.Text10);
  Text10->setAlignment(Qt::AlignCenter);
  Text10->accepts = [this] { return EditorModule::IsTimeBoxText(Text10->text()); };
  Text10->refused = [this] { module_.Text1Validate(Text10->text()); };
  connect(Text10, &QLineEdit::textEdited, this, [this] { module_.Text10Change(); });
}

void Form1::CreateButtons() {
  auto button = [&](const QString& text, int left, int top, int width, int height) {
    auto* b = new QPushButton(text, this);
    PlaceTwips(b, left, top, width, height);
    return b;
  };
  Command9 = button(QStringLiteral("確　　定"), 120, 5780, 1200, 360);
  Command6 = button(QStringLiteral("月曜の予定を金曜までコピーする"), 1440, 5780, 3300, 360);
  Label14 = AddLabel(this, QStringLiteral("予定表"), 9960, 5860, 600, 270);
  Command7 = button(QStringLiteral("作成"), 10560, 5820, 780, 360);
  Command8 = button(QStringLiteral("閲覧"), 11400, 5820, 780, 360);
  Label15 = AddLabel(this, QString(), 12240, 5860, 760, 270);
  Command3 = button(QStringLiteral("Zetrin再起動"), 10960, 6420, 2000, 480);
  Command2 = button(kNextCaption, 8900, 7080, 2000, 600);
  Command5 = button(kFinishCaption, 10960, 7080, 2000, 600);

  connect(Command9, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command9Click(); }); });
  connect(Command6, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command6Click(); }); });
  connect(Command7, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command7Click(); }); });
  connect(Command8, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command8Click(); }); });
  connect(Command3, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command3Click(); }); });
  connect(Command2, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command2Click(); }); });
  connect(Command5, &QPushButton::clicked, this, [this] { Forward([&] { module_.Command5Click(); }); });
}

void Form1::Refresh() {
  const Page1& p = module_.page1;
  for (int k = 0; k < kTimeBoxCount; ++k) {
    SetTextIfChanged(Text1[k], p.Text1[k]);
    SetMarked(Text1[k], k < kStartBoxCount && p.Text1Marked[k]);
  }
  for (int i = 0; i < 2; ++i) SetTextIfChanged(Text2[i], p.Text2[i]);
  for (int i = 0; i < s::kAutoProgramCount; ++i) {
    SetTextIfChanged(Text3[i], p.Text3[i]);
    SetTextIfChanged(Text4[i], p.Text4[i]);
    SetTextIfChanged(Text5[i], p.Text5[i]);
    SetMarked(Text3[i], p.Text3Marked[i]);
  }
  for (int i = 0; i < s::kManualProgramCount; ++i) {
    SetTextIfChanged(Text6[i], p.Text6[i]);
    SetTextIfChanged(Text7[i], p.Text7[i]);
    SetTextIfChanged(Text8[i], p.Text8[i]);
  }
  SetTextIfChanged(Text9, p.Text9);
  SetTextIfChanged(Text10, p.Text10);
  Check1->setChecked(p.Check1);
  SetOptions({Option1[0], Option1[1]}, {p.Option1[0], p.Option1[1]});
  SetOptions({Option2[0], Option2[1]}, {p.Option2[0], p.Option2[1]});
  SetTextIfChanged(Label15, p.Label15Caption);
  SetTextIfChanged(Label18, p.Label18Caption);
  SetTextIfChanged(Command2, p.Command2Caption);
  SetTextIfChanged(Command5, p.Command5Caption);
  Command3->setEnabled(p.Command3Enabled);
  // A disabled page takes no click and no key while the scheduler is asked.
  setEnabled(p.Enabled);
  Command8->setEnabled(p.Command8Enabled);
}

// The window manager's close button leaves the page as its 設定終了 does, with
// the same checks and questions.
void Form1::closeEvent(QCloseEvent* event) {
  event->ignore();
  LeaveThrough(Command5);
}

}  // namespace zetrin::editor
