#pragma once

// The error page "NTP エラー" shown when no trustworthy time could be had.

#include <QWidget>
#include <functional>

#include "ClockSync.h"

class QLabel;
class QPushButton;

namespace zetrin::scheduler {

class Form6 : public QWidget, public NtpErrorPage {
  Q_OBJECT

 public:
  static constexpr int kWidthTwips = 5370;

  explicit Form6(QWidget* parent = nullptr);

  // Where "プログラムの終了" goes (ClockSync::QuitRequested in the program).
  void SetQuitHandler(std::function<void()> handler) { quit_handler_ = std::move(handler); }

  void ShowPage(const QString& label_text, int height_twips, bool with_button) override;
  void HidePage() override;

  QLabel* Label1 = nullptr;
  QPushButton* Command1 = nullptr;

 private:
  std::function<void()> quit_handler_;
};

}  // namespace zetrin::scheduler
