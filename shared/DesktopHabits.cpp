#include "DesktopHabits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

namespace zetrin {

namespace {

constexpr char kOutsideModality[] = "zetrinOutsideBoxModality";

// One per window, owned by it: turns Enter on a focused button into a click.
class EnterPressesButton : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled() || !button->hasFocus()) return false;
    button->click();
    return true;
  }
};

}  // namespace

Qt::WindowFlags FixedSizeWindowFlags(Qt::WindowType base, bool minimise) {
  Qt::WindowFlags flags = base | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint;
  if (minimise) flags |= Qt::WindowMinimizeButtonHint;
  if (base == Qt::Dialog) flags |= Qt::MSWindowsFixedSizeDialogHint;
  return flags;
}

void PressButtonsWithEnter(QWidget* window) {
  auto* filter = new EnterPressesButton(window);
  for (QPushButton* button : window->findChildren<QPushButton*>()) button->installEventFilter(filter);
}

bool InstallJapaneseQtTexts(QCoreApplication& app) {
  auto* qt = new QTranslator(&app);
  if (!qt->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  return true;
}

void KeepOutsideBoxModality(QWidget* window) { window->setProperty(kOutsideModality, true); }

bool IsOutsideBoxModality(const QWidget* window) {
  return window && window->property(kOutsideModality).toBool();
}

}  // namespace zetrin
