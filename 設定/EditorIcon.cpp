#include "EditorIcon.h"

#include <QPainter>
#include <QPixmap>

namespace zetrin::editor {

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);

  // The sheet with its header row and grid.
  p.setPen(QPen(QColor(60, 60, 60), 2));
  p.setBrush(QColor(250, 250, 245));
  p.drawRect(QRectF(6, 6, 46, 52));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 110, 190));
  p.drawRect(QRectF(7, 7, 44, 9));
  p.setPen(QPen(QColor(150, 150, 150), 1.5));
  for (int y = 26; y <= 50; y += 8) p.drawLine(QPointF(8, y), QPointF(50, y));
  for (int x = 20; x <= 40; x += 10) p.drawLine(QPointF(x, 17), QPointF(x, 57));

  // The clock of the scheduler, small, over the lower right corner.
  p.setPen(QPen(QColor(20, 70, 40), 2.5));
  p.setBrush(QColor(46, 160, 90));
  p.drawEllipse(QRectF(34, 34, 28, 28));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 240));
  p.drawEllipse(QRectF(38, 38, 20, 20));
  p.setPen(QPen(QColor(30, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(48, 48), QPointF(43, 51));
  p.setPen(QPen(QColor(200, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(48, 48), QPointF(48, 56));
  return pm;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace zetrin::editor
