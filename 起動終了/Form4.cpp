#include "Form4.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Form5.h"
#include "DesktopHabits.h"
#include "Icon.h"
#include "PanelStyle.h"
#include "Tray.h"

namespace zetrin::scheduler {

namespace {

// Rows of the panel, in twips from the top of the client area.
constexpr int kRow1 = 240, kRow2 = 600, kRow3 = 960, kRow4 = 1320, kRow5 = 1680;
constexpr int kCaptionLeft = 240, kValueLeft = 2160;
constexpr int kCaptionWidth = 1815, kValueWidth = 2025, kLabelHeight = 255;
constexpr int kBoxWidth = 855, kBoxHeight = 270, kChangeLeft = 3240;
constexpr int kLeftColumn = 120, kRightColumn = 2160, kButtonWidth = 1935, kButtonHeight = 375;

}  // namespace

Form4::Form4(SchedulerModule& module, Tray& tray, QWidget* parent)
    : QDialog(parent, FixedSizeWindowFlags(Qt::Dialog)),
      tray_(tray),
      logic_(module, *this) {
  setObjectName(QStringLiteral("Form4"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("起動終了操作"));
  setWindowIcon(ProgramIcon());
  setFont(PanelFont());
  setFixedSize(TwipsToPixels(kPanelWidthTwips, this), TwipsToPixels(kPanelHeightTwips, this));

  Label1 = AddLabel("Label1", QStringLiteral("終了時刻"), kCaptionLeft, kRow1, kCaptionWidth);
  Label3 = AddLabel("Label3", QString(), kValueLeft, kRow1, kValueWidth);
  Label2 = AddLabel("Label2", QStringLiteral("次回起動時刻"), kCaptionLeft, kRow2, kCaptionWidth);
  Label4 = AddLabel("Label4", QString(), kValueLeft, kRow2, kValueWidth);
  Label6 = AddLabel("Label6", QStringLiteral("本日区分"), kCaptionLeft, kRow3, kCaptionWidth);
  Label7 = AddLabel("Label7", QString(), kValueLeft, kRow3, kValueWidth);

  Label5 = AddLabel("Label5", QStringLiteral("終了時刻の変更"), kCaptionLeft, kRow4, kCaptionWidth);
  Text1 = new QLineEdit(this);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setAlignment(Qt::AlignCenter);
  PlaceControl(Text1, kValueLeft, kRow4, kBoxWidth, kBoxHeight);
  Command4 = AddButton("Command4", QStringLiteral("変更"), kChangeLeft, kRow4, kBoxWidth, kBoxHeight);

  Label8 = AddLabel("Label8", QStringLiteral("次回起動時刻の変更"), kCaptionLeft, kRow5, kCaptionWidth);
  Text2 = new QLineEdit(this);
  Text2->setObjectName(QStringLiteral("Text2"));
  Text2->setAlignment(Qt::AlignCenter);
  PlaceControl(Text2, kValueLeft, kRow5, kBoxWidth, kBoxHeight);
  Command6 = AddButton("Command6", QStringLiteral("変更"), kChangeLeft, kRow5, kBoxWidth, kBoxHeight);

  Command5 = AddButton("Command5", QStringLiteral("再読込"), kLeftColumn, 2160, kButtonWidth, kButtonHeight);
  Command8 = AddButton("Command8", QStringLiteral("通常　⇔　不在"), kRightColumn, 2160, kButtonWidth, kButtonHeight);
  Command10 = AddButton("Command10", QStringLiteral("本日の予定"), kLeftColumn, 2640, kButtonWidth, kButtonHeight);
  Command9 = AddButton("Command9", QStringLiteral("設　　定"), kRightColumn, 2640, kButtonWidth, kButtonHeight);
  Command11 = AddButton("Command11", QStringLiteral("タイマーの停止"), kLeftColumn, 3120, kButtonWidth, kButtonHeight);
  Command2 = AddButton("Command2", QStringLiteral("手動シャットダウン"), kRightColumn, 3120, kButtonWidth, kButtonHeight);
  Command3 = AddButton("Command3", QStringLiteral("プログラムの終了"), kLeftColumn, 3600, kButtonWidth, kButtonHeight);
  Command1 = AddButton("Command1", QStringLiteral("閉じる"), kRightColumn, 3600, kButtonWidth, kButtonHeight);
  Label9 = AddLabel("Label9", QString(), kLeftColumn, 4080, kRightColumn + kButtonWidth - kLeftColumn);

  connect(Command4, &QPushButton::clicked, this, [this] { logic_.ChangeEndTime(Text1->text()); });
  connect(Command6, &QPushButton::clicked, this, [this] { logic_.ChangeNextStart(Text2->text()); });
  connect(Command5, &QPushButton::clicked, this, [this] { logic_.Reload(); });
  connect(Command8, &QPushButton::clicked, this, [this] { logic_.ToggleAbsence(); });
  connect(Command10, &QPushButton::clicked, this, [this] { logic_.ShowDayList(); });
  connect(Command9, &QPushButton::clicked, this, [this] { logic_.OpenSettings(); });
  connect(Command11, &QPushButton::clicked, this, [this] { logic_.StopTimer(); });
  connect(Command2, &QPushButton::clicked, this, [this] { logic_.ManualShutdown(); });
  connect(Command3, &QPushButton::clicked, this, [this] { logic_.EndProgram(); });
  // Esc rejects the dialog, which closes it like the button does.
  connect(Command1, &QPushButton::clicked, this, &QDialog::reject);
  PressButtonsWithEnter(this);
  // Both change buttons say 変更: a screen reader says which.
  Text1->setAccessibleName(QStringLiteral("終了時刻の変更 入力"));
  Command4->setAccessibleName(QStringLiteral("終了時刻の変更 変更"));
  Text2->setAccessibleName(QStringLiteral("次回起動時刻の変更 入力"));
  Command6->setAccessibleName(QStringLiteral("次回起動時刻の変更 変更"));
}

QLabel* Form4::AddLabel(const char* name, const QString& text, int left, int top, int width) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  PlaceControl(label, left, top, width, kLabelHeight);
  return label;
}

QPushButton* Form4::AddButton(const char* name, const QString& text, int left, int top, int width,
                              int height) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::fromLatin1(name));
  // Enter in a time box must never press a button such as the power-off.
  button->setAutoDefault(false);
  button->setDefault(false);
  PlaceControl(button, left, top, width, height);
  return button;
}

void Form4::Load() {
  logic_.Load();
  const QRect screen = AvailableScreenRect(this);
  const QRect frame = frameGeometry();
  move(screen.left() + (screen.width() - frame.width()) / 2,
       screen.top() + (screen.height() - frame.height()) / 2);
}

void Form4::SetEndTimeText(const QString& text) { Label3->setText(text); }
void Form4::SetNextStartText(const QString& text) { Label4->setText(text); }
QString Form4::DayClassText() const { return Label7->text(); }
void Form4::SetDayClassText(const QString& text) { Label7->setText(text); }
void Form4::SetAbsenceToggleEnabled(bool enabled) { Command8->setEnabled(enabled); }
void Form4::SetWakeCheckText(const QString& text) {
  // The line may be longer than the panel is wide: the whole of it is the tooltip.
  Label9->setText(Label9->fontMetrics().elidedText(text, Qt::ElideRight, Label9->width()));
  Label9->setToolTip(text);
}

void Form4::KeepTimeBox(TimeBox which, const QString& why) {
  QLineEdit* box = which == TimeBox::kEnd ? Text1 : Text2;
  // Marked as page 2 of the editor marks a refused box, until the text is edited.
  box->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid rgb(220, 0, 0); }"));
  box->setToolTip(why);
  connect(box, &QLineEdit::textEdited, box, [box] {
    box->setStyleSheet(QString());
    box->setToolTip(QString());
  }, Qt::SingleShotConnection);
  // The message box has just closed: the window takes the keyboard back first,
  // so that what the operator types next goes into the box, over the refused text.
  activateWindow();
  box->setFocus(Qt::OtherFocusReason);
  box->selectAll();
  QTimer::singleShot(0, box, [this, box] {
    activateWindow();
    box->setFocus(Qt::OtherFocusReason);
  });
}

bool Form4::DayListVisible() const {
  Form5* list = tray_.DayList(false);
  return list && list->isVisible();
}

void Form4::RefillDayListToday() {
  if (Form5* list = tray_.DayList(false)) list->SelectTodayAndFill();
}

void Form4::ShowDayListBeside() {
  Form5* list = tray_.DayList(true);
  list->SelectTodayAndFill();
  const QRect frame = frameGeometry();
  list->move(frame.left() + frame.width(), frame.top());
  list->show();
  list->raise();
}

}  // namespace zetrin::scheduler
