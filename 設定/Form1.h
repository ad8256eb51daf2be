#pragma once

// Page 1 of the settings editor ("起動設定"): the weekly start and end times,
// the start-up program lists with their run marks, the NTP servers and the
// general options. The form only mirrors EditorModule::page1 and forwards events.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>

#include "EditorModule.h"
#include "EditorWidgets.h"

namespace zetrin::editor {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthTwips = 13035;
  static constexpr int kHeightTwips = 8580;

  explicit Form1(EditorModule& module, QWidget* parent = nullptr);
  // Redraws every control from the module's page data.
  void Refresh();

  std::array<CheckedBox*, kTimeBoxCount> Text1{};
  std::array<CheckedBox*, 2> Text2{};
  std::array<CheckedBox*, settings::kAutoProgramCount> Text3{}, Text4{}, Text5{};
  std::array<CheckedBox*, settings::kManualProgramCount> Text6{}, Text7{}, Text8{};
  CheckedBox* Text9 = nullptr;
  CheckedBox* Text10 = nullptr;
  std::array<QLabel*, settings::kDayClassCount> Label2{};
  std::array<QPushButton*, settings::kAutoProgramCount> Command1{};
  std::array<QPushButton*, settings::kManualProgramCount> Command4{};
  QCheckBox* Check1 = nullptr;
  std::array<QRadioButton*, 2> Option1{};
  std::array<QRadioButton*, 2> Option2{};  // 起動の方法
  QLabel* Label14 = nullptr;
  QLabel* Label15 = nullptr;
  QLabel* Label18 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QPushButton* Command5 = nullptr;
  QPushButton* Command6 = nullptr;
  QPushButton* Command7 = nullptr;
  QPushButton* Command8 = nullptr;
  QPushButton* Command9 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateTimetable();
  void CreateProgramLists();
  void CreateOptions();
  void CreateButtons();
  CheckedBox* AddBox(int left, int top, int width, int height, QString* data);
  // Runs a handler unless a box is refusing to be left.
  EditorModule& module_;
};

}  // namespace zetrin::editor
