#pragma once

// Page 2 of the settings editor ("プログラムの時刻指定"): the twenty
// time-specified programs and, per day class, thirty run entries. The form only
// mirrors EditorModule::page2 and forwards events.

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>

#include "EditorModule.h"
#include "EditorWidgets.h"

namespace zetrin::editor {

class Form2 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthTwips = 11445;
  static constexpr int kHeightTwips = 8655;

  explicit Form2(EditorModule& module, QWidget* parent = nullptr);
  void Refresh();

  std::array<QRadioButton*, settings::kDayClassCount> Option1{};
  std::array<QLabel*, kPage2PeriodLabelCount> Label3{};
  std::array<CheckedBox*, settings::kTimedEntryCount> Text1{}, Text2{};
  std::array<QLabel*, settings::kTimedEntryCount> Label6{};
  std::array<QLabel*, settings::kTimedProgramCount> Label12{};
  std::array<CheckedBox*, settings::kTimedProgramCount> Text3{}, Text4{};
  std::array<QPushButton*, settings::kTimedProgramCount> Command1{};
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QPushButton* Command4 = nullptr;
  QPushButton* Command5 = nullptr;
  QPushButton* Command6 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateClassesAndPeriods();
  void CreateEntries();
  void CreatePrograms();
  void CreateButtons();
  EditorModule& module_;
};

}  // namespace zetrin::editor
