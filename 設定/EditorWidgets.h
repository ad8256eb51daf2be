#pragma once

// Small pieces the three editor pages share: the text box that can refuse to be
// left, placing controls in twips, and setting texts and marks without echoes.

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

namespace zetrin::editor {

// A text box with the events of the original controls: Click, Validate (the box
// can refuse to be left) and LostFocus. A refusal is carried out right after the
// focus change, so the click that took the focus away does not act meanwhile:
// every handler of a page asks Refusing() first.
class CheckedBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit CheckedBox(QWidget* parent);

  // Whether the text may be left; empty: always.
  std::function<bool()> accepts;
  // Runs when the text is refused (the message, if any); the focus then comes back.
  std::function<void()> refused;
  // Runs when the box was left with an accepted text.
  std::function<void()> lost_focus;
  // The form the box wants, for a box that refuses without a message: while it
  // holds the focus with a refused text its frame is red and this says why.
  QString hint;
  bool ShowsHint() const { return showing_hint_; }
  // A box whose double-click means something else (a run mark): the
  // double-click selects no word and leaves the text and cursor as they were
  // before it, so that what is typed next goes where it went before.
  bool double_click_marks = false;

  // True while a box refuses to be left, on any page: a refusal waits to be carried
  // out, or a box that was refused still holds a text it may not be left with (the
  // window system may have moved the focus without telling the box; the refusal is
  // then made again). A click on that box itself is always let through.
  static bool Refusing(const QWidget* target = nullptr);
  // A page that is being closed stops its boxes from checking.
  static void SetChecking(bool on);

 signals:
  void clicked();
  void doubleClicked();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Refuse();
  void ShowHint(bool on);

  bool showing_hint_ = false;
  // The cursor and selection before each of the last two presses, which a
  // double-click that marks puts back as they were before its first press.
  struct BeforePress {
    int cursor = 0;
    int selection = -1;
    int selection_length = 0;
    quint64 time = 0;
  };
  BeforePress presses_[2];
};

// Leaves the page through one of its buttons as a click would: the focus moves
// to the button first, so a box that may not be left refuses as it does then.
void LeaveThrough(QAbstractButton* button);

// Runs a page's handler unless a box is refusing to be left.
template <typename F>
void Forward(F&& f) {
  if (!CheckedBox::Refusing()) f();
}

// The Japanese user-interface font by its Windows name, with the fallbacks Debian ships.
QFont EditorFont(double point_size = 9.0);

// Places a control in twips of its form.
void PlaceTwips(QWidget* w, int left, int top, int width, int height);
QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width, int height,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// Sets a text only when it differs, so the cursor of a box being typed in stays.
// A new text is shown from its beginning, where a name or a path says the most.
void SetTextIfChanged(QLineEdit* box, const QString& text);
// A label that may be too narrow: the text is cut after a whole character with
// "…", and the whole of it is the tooltip.
void SetFittingText(QLabel* label, const QString& text);
QString FullText(const QLabel* label);
void SetTextIfChanged(QLabel* label, const QString& text);
void SetTextIfChanged(QAbstractButton* button, const QString& text);
// White or the light green of a run mark.
void SetMarked(QLineEdit* box, bool marked);
bool IsMarked(const QLineEdit* box);
// Option buttons where none may be on.
void SetOptions(const std::vector<QAbstractButton*>& options, const std::vector<bool>& on);

inline const QColor kMarkColour{192, 255, 192};
inline const QColor kUnmarkedColour{255, 255, 255};

}  // namespace zetrin::editor
