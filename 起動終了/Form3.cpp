#include "Form3.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>

#include "DesktopHabits.h"
#include "Icon.h"
#include "Twips.h"

namespace zetrin::scheduler {

namespace {

QFont JapaneseFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                    QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                    QStringLiteral("Noto Sans CJK JP")});
  font.setPointSizeF(points);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// A screen reader announces the countdown as an alert, not as one more window.
QAccessibleInterface* CountdownAsAlert(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("zetrin::scheduler::Form3") && object && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
  return nullptr;
}

}  // namespace

Form3::Form3(QWidget* parent)
    : QWidget(parent, FixedSizeWindowFlags(Qt::Window, false) | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form3"));
  QAccessible::installFactory(CountdownAsAlert);
  setWindowTitle(QStringLiteral("シャットダウン"));
  setWindowIcon(ProgramIcon());
  setFont(JapaneseFont(9));
  setAutoFillBackground(true);
  QPalette form_palette = palette();
  form_palette.setColor(QPalette::Window, QColor(255, 192, 192));
  setPalette(form_palette);
  setFixedSize(TwipsToPixels(kWidthTwips, this), TwipsToPixels(kHeightTwips, this));

  // The label inherits the form's palette, so it shares the light red.
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(TwipsRect(240, 240, 2655, 375, this));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setTextFormat(Qt::PlainText);

  Command1 = new QPushButton(QStringLiteral("中止"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setGeometry(TwipsRect(120, 840, 2895, 495, this));
  Command1->setFont(JapaneseFont(11.25));
  // A style sheet, because native button styles ignore the palette's colour.
  Command1->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: rgb(255, 255, 128); border: 1px solid rgb(96, 96, 96);"
      " border-radius: 2px; }"
      "QPushButton:pressed { background-color: rgb(224, 224, 96); }"));
  connect(Command1, &QPushButton::clicked, this, &Form3::CancelClicked);
  PressButtonsWithEnter(this);
  // No box of the program may stand between the operator and 中止.
  KeepOutsideBoxModality(this);
}

void Form3::keyPressEvent(QKeyEvent* event) {
  // 中止 is the cancel button: Esc presses it wherever the focus is in the window.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Command1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Form3::ShowCountdown() {
  Command1->setVisible(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
  activateWindow();
}

// The window manager's close button is one more way to say 中止; the window
// goes only by 中止 or by the power-off.
void Form3::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (isVisible()) Command1->click();
}

}  // namespace zetrin::scheduler
