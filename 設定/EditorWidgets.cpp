#include "EditorWidgets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include "Twips.h"

namespace zetrin::editor {

namespace {
int g_refusing = 0;
bool g_checking = true;
QPointer<CheckedBox> g_refused_box;
}  // namespace

CheckedBox::CheckedBox(QWidget* parent) : QLineEdit(parent) {
  // The hint goes as soon as the text is one the box may be left with.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (showing_hint_ && (!accepts || accepts())) ShowHint(false);
  });
}

void CheckedBox::ShowHint(bool on) {
  showing_hint_ = on;
  setStyleSheet(on ? QStringLiteral("QLineEdit { border: 2px solid rgb(220, 0, 0); }") : QString());
  setToolTip(on ? hint : QString());
  if (on) {
    // Once the focus has come back and the window is active again; shown at
    // once, the tooltip would go with the click that was refused.
    QTimer::singleShot(100, this, [this] {
      if (showing_hint_) QToolTip::showText(mapToGlobal(QPoint(0, height())), hint, this);
    });
  } else if (QToolTip::isVisible() && QToolTip::text() == hint)
    QToolTip::hideText();
}

bool CheckedBox::Refusing(const QWidget* target) {
  if (g_refusing > 0) return true;
  CheckedBox* box = g_refused_box.data();
  if (!box || box == target) return false;
  if (!g_checking || !box->isVisible() || !box->accepts || box->accepts()) {
    g_refused_box = nullptr;
    return false;
  }
  ++g_refusing;
  QTimer::singleShot(0, box, [box] {
    --g_refusing;
    box->Refuse();
  });
  return true;
}
void CheckedBox::SetChecking(bool on) { g_checking = on; }

void CheckedBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Switching to another window or opening a menu is not leaving the box.
  if (!g_checking || event->reason() == Qt::ActiveWindowFocusReason ||
      event->reason() == Qt::PopupFocusReason)
    return;
  if (accepts && !accepts()) {
    ++g_refusing;
    QPointer<CheckedBox> self(this);
    // Not inside the focus change itself: a modal message box there would meet
    // the mouse press that is still being delivered.
    QTimer::singleShot(0, [self] {
      --g_refusing;
      if (self) self->Refuse();
    });
    return;
  }
  if (g_refused_box == this) g_refused_box = nullptr;
  if (showing_hint_) ShowHint(false);
  if (lost_focus) lost_focus();
}

void CheckedBox::Refuse() {
  if (!g_checking) return;
  g_refused_box = this;
  if (refused) refused();
  if (!hint.isEmpty()) ShowHint(true);
  setFocus(Qt::OtherFocusReason);
  // The message box has just gone; give the window the keyboard back once the
  // window system has taken note of that.
  QTimer::singleShot(0, this, [this] {
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
  });
}

void CheckedBox::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      !Refusing(this))
    emit clicked();
}

void CheckedBox::mousePressEvent(QMouseEvent* event) {
  presses_[0] = presses_[1];
  presses_[1] = {cursorPosition(), selectionStart(), selectionLength(), event->timestamp()};
  QLineEdit::mousePressEvent(event);
}

void CheckedBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!double_click_marks) {
    QLineEdit::mouseDoubleClickEvent(event);
  } else if (event->button() == Qt::LeftButton) {
    // The presses of the double-click moved the cursor, and the double-click
    // itself would select a word; with the state from before its first press
    // back, a key typed next cannot replace part of the time. The second press
    // may come as a press of its own or only as this event, so the first press
    // is the earliest one within the double-click time.
    const auto within = [&](const BeforePress& p) {
      return p.time != 0 && event->timestamp() - p.time <= static_cast<quint64>(QApplication::doubleClickInterval());
    };
    const BeforePress* before = within(presses_[0]) ? &presses_[0] : within(presses_[1]) ? &presses_[1] : nullptr;
    if (before && before->selection >= 0)
      setSelection(before->selection, before->selection_length);
    else if (before)
      setCursorPosition(before->cursor);
    event->accept();
  }
  if (event->button() == Qt::LeftButton && !Refusing(this)) emit doubleClicked();
}

void LeaveThrough(QAbstractButton* button) {
  button->setFocus(Qt::MouseFocusReason);
  button->click();
}

QFont EditorFont(double point_size) {
  QFont font;
  font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
  font.setPointSizeF(point_size);
  return font;
}

void PlaceTwips(QWidget* w, int left, int top, int width, int height) {
  const QWidget* form = w->window();
  w->setGeometry(TwipsRect(left, top, width, height, form));
}

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width, int height,
                 Qt::Alignment align) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(align);
  PlaceTwips(label, left, top, width, height);
  return label;
}

void SetTextIfChanged(QLineEdit* box, const QString& text) {
  if (box->text() == text) return;
  box->setText(text);
  box->setCursorPosition(0);
}

void SetFittingText(QLabel* label, const QString& text) {
  if (FullText(label) == text && label->property("fittedWidth").toInt() == label->width()) return;
  label->setProperty("fullText", text);
  label->setProperty("fittedWidth", label->width());
  const int room = label->contentsRect().width();
  const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

QString FullText(const QLabel* label) { return label->property("fullText").toString(); }
void SetTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}
void SetTextIfChanged(QAbstractButton* button, const QString& text) {
  if (button->text() != text) button->setText(text);
}

void SetMarked(QLineEdit* box, bool marked) {
  const QColor colour = marked ? kMarkColour : kUnmarkedColour;
  if (box->palette().color(QPalette::Base) == colour) return;
  QPalette pal = box->palette();
  pal.setColor(QPalette::Base, colour);
  box->setPalette(pal);
}

bool IsMarked(const QLineEdit* box) { return box->palette().color(QPalette::Base) == kMarkColour; }

void SetOptions(const std::vector<QAbstractButton*>& options, const std::vector<bool>& on) {
  for (size_t i = 0; i < options.size(); ++i) {
    QAbstractButton* b = options[i];
    const bool want = i < on.size() && on[i];
    if (b->isChecked() == want) continue;
    // An exclusive group does not let its last checked button go by itself.
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    b->setChecked(want);
    b->setAutoExclusive(exclusive);
  }
}

}  // namespace zetrin::editor
