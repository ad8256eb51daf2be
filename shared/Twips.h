#pragma once

// Window sizes are given in twips: 1440 to the inch at the screen's logical DPI.

#include <QRect>
#include <QWidget>
#include <cmath>

namespace zetrin {

inline int TwipsToPixels(int twips, const QWidget* w = nullptr) {
  const double dpi = w ? w->logicalDpiX() : 96.0;
  return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

inline QRect TwipsRect(int left, int top, int width, int height, const QWidget* w = nullptr) {
  return QRect(TwipsToPixels(left, w), TwipsToPixels(top, w), TwipsToPixels(width, w),
               TwipsToPixels(height, w));
}

}  // namespace zetrin
