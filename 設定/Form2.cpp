#include "Form2.h"

#include <QCloseEvent>
#include <QGroupBox>

#include "DesktopHabits.h"
#include "Twips.h"

namespace zetrin::editor {

namespace s = settings;

namespace {

constexpr int kRowHeight = 270;
constexpr int kRowStep = 285;
constexpr int kRowsPerColumn = 10;
constexpr int kEntryColumnStep = 3750;
constexpr int kEntriesTop = 1950;
constexpr int kProgramColumnStep = 5640;
constexpr int kProgramsTop = 5130;

void NameForScreenReaders(Form2& f) {
  for (int e = 0; e < s::kTimedEntryCount; ++e) {
    f.Text1[e]->setAccessibleName(QStringLiteral("開始時刻 %1").arg(e + 1));
    f.Text2[e]->setAccessibleName(QStringLiteral("番号 %1").arg(e + 1));
  }
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    f.Text3[i]->setAccessibleName(QStringLiteral("プログラム名 %1").arg(i + 1));
    f.Text4[i]->setAccessibleName(QStringLiteral("パス %1").arg(i + 1));
    f.Command1[i]->setAccessibleName(QStringLiteral("パス %1 の参照").arg(i + 1));
  }
}

}  // namespace

Form2::Form2(EditorModule& module, QWidget* parent)
    : QWidget(parent, FixedSizeWindowFlags(Qt::Window)),
      module_(module) {
  setWindowTitle(QStringLiteral("プログラムの時刻指定"));
  setFont(EditorFont());
  setFixedSize(TwipsToPixels(kWidthTwips, this), TwipsToPixels(kHeightTwips, this));
  CreateClassesAndPeriods();
  CreateEntries();
  CreatePrograms();
  CreateButtons();
  PressButtonsWithEnter(this);
  NameForScreenReaders(*this);
}

void Form2::CreateClassesAndPeriods() {
  auto* frame = new QGroupBox(QStringLiteral("区分"), this);
  PlaceTwips(frame, 120, 60, 9000, 600);
  for (int i = 0; i < s::kDayClassCount; ++i) {
    Option1[i] = new QRadioButton(settings::kDayClassNames[i], frame);
    PlaceTwips(Option1[i], 120 + i * 975, 270, 960, 270);
    connect(Option1[i], &QRadioButton::clicked, this, [this, i] {
      if (CheckedBox::Refusing()) {
        Refresh();  // the option on view stays selected
        return;
      }
      module_.Page2Option1Click(i);
    });
  }
  for (int p = 0; p < s::kPeriodCount; ++p)
    AddLabel(this, QString::number(p + 1), 1320 + p * 720, 780, 690, 240, Qt::AlignCenter);
  AddLabel(this, QStringLiteral("開始時刻"), 120, 1050, 1100, 270);
  AddLabel(this, QStringLiteral("終了時刻"), 120, 1350, 1100, 270);
  for (int k = 0; k < kPage2PeriodLabelCount; ++k) {
    Label3[k] = AddLabel(this, QString(), 1320 + (k % s::kPeriodCount) * 720,
                         k < s::kPeriodCount ? 1050 : 1350, 690, 270, Qt::AlignCenter);
    Label3[k]->setFrameShape(QFrame::Box);
  }
}

void Form2::CreateEntries() {
  for (int col = 0; col < 3; ++col) {
    const int left = 120 + col * kEntryColumnStep;
    AddLabel(this, QStringLiteral("開始時刻"), left, kEntriesTop - 250, 750, 240, Qt::AlignCenter);
    AddLabel(this, QStringLiteral("番号"), left + 780, kEntriesTop - 250, 450, 240, Qt::AlignCenter);
    AddLabel(this, QStringLiteral("プログラム名"), left + 1260, kEntriesTop - 250, 2300, 240);
  }
  for (int e = 0; e < s::kTimedEntryCount; ++e) {
    const int left = 120 + (e / kRowsPerColumn) * kEntryColumnStep;
    const int top = kEntriesTop + (e % kRowsPerColumn) * kRowStep;
    auto* time = new CheckedBox(this);
    PlaceTwips(time, left, top, 750, kRowHeight);
    time->setAlignment(Qt::AlignCenter);
    connect(time, &QLineEdit::textEdited, this, [this, e](const QString& t) { module_.page2.Text1[e] = t; });
    time->accepts = [this, time] { return module_.Page2Text1Validate(time->text()); };
    time->hint = QStringLiteral("h:mm 形式で記入してください");
    time->lost_focus = [this] { module_.Page2Text1LostFocus(); };
    Text1[e] = time;

    auto* number = new CheckedBox(this);
    PlaceTwips(number, left + 780, top, 450, kRowHeight);
    number->setAlignment(Qt::AlignCenter);
    connect(number, &QLineEdit::textEdited, this, [this, e](const QString& t) {
      module_.page2.Text2[e] = t;
      module_.Page2Text2Change(e);
    });
    number->accepts = [this, e] { return module_.Page2Text2Accepts(e); };
    number->refused = [this, e] { module_.Page2Text2Validate(e); };
    number->lost_focus = [this, e] { module_.Page2Text2LostFocus(e); };
    Text2[e] = number;

    Label6[e] = AddLabel(this, QString(), left + 1260, top, 2300, kRowHeight);
  }
}

void Form2::CreatePrograms() {
  for (int col = 0; col < 2; ++col) {
    const int left = 120 + col * kProgramColumnStep;
    AddLabel(this, QStringLiteral("番号"), left, kProgramsTop - 250, 360, 240, Qt::AlignCenter);
    AddLabel(this, QStringLiteral("プログラム名"), left + 390, kProgramsTop - 250, 1680, 240);
    AddLabel(this, QStringLiteral("パス"), left + 2100, kProgramsTop - 250, 2880, 240);
  }
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    const int left = 120 + (i / kRowsPerColumn) * kProgramColumnStep;
    const int top = kProgramsTop + (i % kRowsPerColumn) * kRowStep;
    Label12[i] = AddLabel(this, QString::number(i + 1), left, top, 360, kRowHeight, Qt::AlignCenter);
    Text3[i] = new CheckedBox(this);
    PlaceTwips(Text3[i], left + 390, top, 1680, kRowHeight);
    Text4[i] = new CheckedBox(this);
    PlaceTwips(Text4[i], left + 2100, top, 2880, kRowHeight);
    Command1[i] = new QPushButton(QStringLiteral("…"), this);
    PlaceTwips(Command1[i], left + 5010, top, 330, kRowHeight);
    connect(Text3[i], &QLineEdit::textEdited, this, [this, i](const QString& t) {
      module_.page2.Text3[i] = t;
      module_.Page2Text3Change(i);
    });
    connect(Text4[i], &QLineEdit::textEdited, this, [this, i](const QString& t) {
      module_.page2.Text4[i] = t;
      module_.Page2Text4Change(i);
    });
    connect(Command1[i], &QPushButton::clicked, this, [this, i] { Forward([&] { module_.Page2Command1Click(i); }); });
  }
}

void Form2::CreateButtons() {
  auto button = [&](const QString& text, int left, int top, int width, int height) {
    auto* b = new QPushButton(text, this);
    PlaceTwips(b, left, top, width, height);
    return b;
  };
  Command6 = button(QStringLiteral("キャンセル"), 9360, 180, 1500, 420);
  Command4 = button(QStringLiteral("月曜の予定を　金曜までコピーする"), 120, 8100, 3600, 420);
  Command3 = button(QStringLiteral("戻る"), 6300, 8100, 1500, 420);
  Command5 = button(QStringLiteral("次へ"), 7920, 8100, 1500, 420);
  Command2 = button(QStringLiteral("設定終了"), 9540, 8100, 1700, 420);
  // Tab goes as the page reads: キャンセル stands beside the day classes, above the entries.
  setTabOrder(Option1[s::kDayClassCount - 1], Command6);
  setTabOrder(Command6, Text1[0]);
  connect(Command6, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page2Command6Click(); }); });
  connect(Command4, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page2Command4Click(); }); });
  connect(Command3, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page2Command3Click(); }); });
  connect(Command5, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page2Command5Click(); }); });
  connect(Command2, &QPushButton::clicked, this, [this] { Forward([&] { module_.Page2Command2Click(); }); });
}

void Form2::Refresh() {
  const Page2& p = module_.page2;
  SetOptions(std::vector<QAbstractButton*>(Option1.begin(), Option1.end()),
             std::vector<bool>(p.Option1.begin(), p.Option1.end()));
  for (int k = 0; k < kPage2PeriodLabelCount; ++k) SetTextIfChanged(Label3[k], p.Label3[k]);
  for (int e = 0; e < s::kTimedEntryCount; ++e) {
    SetTextIfChanged(Text1[e], p.Text1[e]);
    SetTextIfChanged(Text2[e], p.Text2[e]);
    SetFittingText(Label6[e], p.Label6[e]);
  }
  for (int i = 0; i < s::kTimedProgramCount; ++i) {
    SetTextIfChanged(Text3[i], p.Text3[i]);
    SetTextIfChanged(Text4[i], p.Text4[i]);
  }
}

// The window manager's close button leaves the page as its 設定終了 does, with
// the same checks and questions.
void Form2::closeEvent(QCloseEvent* event) {
  event->ignore();
  LeaveThrough(Command2);
}

}  // namespace zetrin::editor
