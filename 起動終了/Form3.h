#pragma once

// The countdown window "シャットダウン": ten seconds before the power-off, with 中止.

#include <QWidget>

class QLabel;
class QPushButton;

namespace zetrin::scheduler {

class Form3 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidthTwips = 3120;
  static constexpr int kHeightTwips = 1440;

  explicit Form3(QWidget* parent = nullptr);

  // Command1 made visible, the window centred, topmost and shown without waiting.
  void ShowCountdown();

  QLabel* Label1 = nullptr;
  QPushButton* Command1 = nullptr;

 signals:
  // 中止 pressed (or Esc); the module decides what follows.
  void CancelClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace zetrin::scheduler
