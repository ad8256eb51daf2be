#pragma once

// "本日の予定": the day schedule list of the current or the next working day.

#include <QDialog>
#include <array>

class QListWidget;
class QPushButton;
class QRadioButton;

namespace zetrin::scheduler {

class SchedulerModule;

class Form5 : public QDialog {
  Q_OBJECT
 public:
  explicit Form5(SchedulerModule& module, QWidget* parent = nullptr);

  // Selects "本日", fills the list and stands right of where a centred panel is.
  void Load();
  void FillDayScheduleList();
  // Selects "本日" and fills the list again.
  void SelectTodayAndFill();

  QListWidget* List1 = nullptr;
  std::array<QRadioButton*, 2> Option1{};
  QPushButton* Command1 = nullptr;

 private:
  SchedulerModule& module_;
};

}  // namespace zetrin::scheduler
