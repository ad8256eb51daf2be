#include "Form6.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "DesktopHabits.h"
#include "Twips.h"

namespace zetrin::scheduler {

namespace {

const QColor kPageColor(255, 192, 192);
const QColor kButtonColor(255, 255, 128);

// The Windows font these pages were drawn with, then what Debian ships.
QFont PageFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
  font.setPointSize(9);
  return font;
}

}  // namespace

Form6::Form6(QWidget* parent)
    : QWidget(parent, FixedSizeWindowFlags(Qt::Dialog, false) | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("NTP エラー"));
  setFont(PageFont());
  setAutoFillBackground(true);
  QPalette page_palette = palette();
  page_palette.setColor(QPalette::Window, kPageColor);
  setPalette(page_palette);

  // The label takes the page's palette, so it shares the light red.
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(TwipsRect(240, 240, 4860, 1140, this));
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setTextFormat(Qt::PlainText);

  Command1 = new QPushButton(QStringLiteral("プログラムの終了"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setGeometry(TwipsRect(120, 1560, 5055, 495, this));
  // A style sheet, because native button styles ignore the palette's colour.
  Command1->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: rgb(255, 255, 128); border: 1px solid rgb(96, 96, 96);"
      " border-radius: 2px; }"
      "QPushButton:pressed { background-color: rgb(224, 224, 96); }"));
  connect(Command1, &QPushButton::clicked, this, [this] {
    if (quit_handler_) quit_handler_();
  });
  PressButtonsWithEnter(this);
}

void Form6::ShowPage(const QString& label_text, int height_twips, bool with_button) {
  Label1->setText(label_text);
  Command1->setVisible(with_button);
  // The sizes are those of the page's client area; the window manager adds its frame.
  const QSize size(TwipsToPixels(kWidthTwips, this), TwipsToPixels(height_twips, this));
  setFixedSize(size);
  show();
  // Centred once shown, when the frame the window manager adds is known.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  raise();
}

void Form6::HidePage() { hide(); }

}  // namespace zetrin::scheduler
