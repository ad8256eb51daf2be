#include "Icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zetrin::scheduler {

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);

  // Face.
  p.setPen(QPen(QColor(20, 70, 40), 3));
  p.setBrush(QColor(46, 160, 90));
  p.drawEllipse(QRectF(3, 3, 58, 58));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 240));
  p.drawEllipse(QRectF(10, 10, 44, 44));

  // Hour marks at 12, 3, 6 and 9.
  p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 13), QPointF(32, 17));
  p.drawLine(QPointF(51, 32), QPointF(47, 32));
  p.drawLine(QPointF(32, 51), QPointF(32, 47));
  p.drawLine(QPointF(13, 32), QPointF(17, 32));

  // Hands at half past eight, the usual start of the working day.
  p.setPen(QPen(QColor(30, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 32), QPointF(22, 38));
  p.setPen(QPen(QColor(200, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 32), QPointF(32, 48));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QPointF(32, 32), 3, 3);
  return pm;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace zetrin::scheduler
