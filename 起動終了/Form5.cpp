#include "Form5.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "DaySchedule.h"
#include "Module.h"
#include "DesktopHabits.h"
#include "Icon.h"
#include "PanelStyle.h"

namespace zetrin::scheduler {

Form5::Form5(SchedulerModule& module, QWidget* parent)
    : QDialog(parent, FixedSizeWindowFlags(Qt::Dialog)),
      module_(module) {
  setObjectName(QStringLiteral("Form5"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("本日の予定"));
  setWindowIcon(ProgramIcon());
  setFont(PanelFont());
  setFixedSize(TwipsToPixels(kDayListWidthTwips, this), TwipsToPixels(kDayListHeightTwips, this));

  List1 = new QListWidget(this);
  List1->setObjectName(QStringLiteral("List1"));
  List1->setFont(FixedPitchFont());
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  PlaceControl(List1, 120, 120, 2415, 3180);

  Option1[0] = new QRadioButton(QStringLiteral("本日"), this);
  Option1[0]->setObjectName(QStringLiteral("Option1_0"));
  PlaceControl(Option1[0], 120, 3600, 855, 255);
  Option1[1] = new QRadioButton(QStringLiteral("翌日"), this);
  Option1[1]->setObjectName(QStringLiteral("Option1_1"));
  PlaceControl(Option1[1], 840, 3600, 735, 255);

  Command1 = new QPushButton(QStringLiteral("閉じる"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setAutoDefault(false);
  PlaceControl(Command1, 1800, 3600, 735, 375);

  for (QRadioButton* option : Option1)
    connect(option, &QRadioButton::clicked, this, &Form5::FillDayScheduleList);
  // Esc rejects the dialog, which closes it like the button does.
  connect(Command1, &QPushButton::clicked, this, &QDialog::reject);
  PressButtonsWithEnter(this);
  List1->setAccessibleName(QStringLiteral("予定の一覧"));
}

void Form5::Load() {
  SelectTodayAndFill();
  const QRect screen = AvailableScreenRect(this);
  const int left = screen.left() + screen.width() / 2 + TwipsToPixels(kPanelWidthTwips, this) / 2;
  const int top = screen.top() + (screen.height() - frameGeometry().height()) / 2;
  move(left, top);
}

void Form5::SelectTodayAndFill() {
  Option1[0]->setChecked(true);
  FillDayScheduleList();
}

void Form5::FillDayScheduleList() {
  List1->clear();
  List1->addItems(DayScheduleLines(DayScheduleInputFor(module_.Table(), module_.DayClasses[Option1[1]->isChecked() ? 2 : 1])));
}

}  // namespace zetrin::scheduler
