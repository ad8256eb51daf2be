#pragma once

// Fonts and geometry shared by the operator windows. Japanese fonts are asked
// for by their Windows names first, so a machine that has them looks as the
// operators know it, with the fonts Debian ships behind them.

#include <QFont>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include "Twips.h"

namespace zetrin::scheduler {

// Captions, labels and boxes: the proportional UI gothic at 9 points.
inline QFont PanelFont() {
  QFont f;
  f.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                 QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  f.setPointSizeF(9);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// The day schedule list lines up its times with spaces: it needs a fixed pitch.
inline QFont FixedPitchFont() {
  QFont f;
  f.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                 QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")});
  f.setPointSizeF(9.75);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  return f;
}

// The width of the operations panel's client area, which the day list uses to
// stand right of a centred panel without the panel being loaded.
inline constexpr int kPanelWidthTwips = 4245;
inline constexpr int kPanelHeightTwips = 4455;
inline constexpr int kDayListWidthTwips = 2655;
inline constexpr int kDayListHeightTwips = 4095;

inline void PlaceControl(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(TwipsRect(left, top, width, height, w->parentWidget()));
}

inline QRect AvailableScreenRect(const QWidget* w) {
  QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace zetrin::scheduler
