#pragma once

#include <QString>
#include <functional>

#include "Platform.h"

namespace zetrin::platform {

// Message boxes with the program's title as caption, no icon, and the buttons
// a Japanese desktop shows: "OK", or "はい(Y)" and "いいえ(N)". Each waits for its
// answer and holds up only the window it was opened from.
class QtMessageService : public MessageService {
 public:
  // auto_close_ms >= 0: each box closes itself after that long, with OK or Yes,
  // so unattended runs of the simulated system never stop at a box.
  explicit QtMessageService(int auto_close_ms = -1) : auto_close_ms_(auto_close_ms) {}

  void Show(const QString& title, const QString& text) override;
  bool AskYesNo(const QString& title, const QString& text) override;

  // Called just before a box shows (the simulated system journals it here).
  std::function<void(const QString& text)> before_show;

 private:
  int auto_close_ms_;
};

}  // namespace zetrin::platform
