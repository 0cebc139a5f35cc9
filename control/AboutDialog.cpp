/*
 * Paints an icon in code at four sizes and builds a small modal box around it. DrawIcon places its
 * shapes as fractions of the requested size, ControlIcon gathers the results into one QIcon, and
 * the constructor uses that icon for both the window and the label.
 */
#include "AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace dodori {

namespace {

// A speech bubble with three dots on a rounded blue square.
QPixmap DrawIcon(int size) {
  QPixmap pm(size, size);
  // A new QPixmap has undefined pixels; without this fill the corners outside the rounded square
  // would show them.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(32, 110, 200));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);

  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(s * 0.16, s * 0.2, s * 0.68, s * 0.46), s * 0.12, s * 0.12);
  QPainterPath tail;
  tail.moveTo(s * 0.3, s * 0.6);
  tail.lineTo(s * 0.24, s * 0.82);
  tail.lineTo(s * 0.48, s * 0.64);
  tail.closeSubpath();
  p.setBrush(Qt::white);
  // The tail starts inside the bubble. Put into one path without being united, their overlap would
  // stay unpainted under the default odd-even fill.
  p.drawPath(bubble.united(tail));

  p.setBrush(QColor(32, 110, 200));
  const qreal r = s * 0.055;
  // The centres fall at 0.34, 0.50 and 0.66 of the width.
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(s * (0.34 + 0.16 * i), s * 0.43), r, r);
  return pm;
}

}  // namespace

QIcon ControlIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 dodori"));
  setWindowIcon(ControlIcon());
  setModal(true);

  icon_ = new QLabel(this);
  icon_->setPixmap(ControlIcon().pixmap(32, 32));
  text_ = new QLabel(QStringLiteral("dodori Control 1.0 版"), this);
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  ok_->setDefault(true);
  QObject::connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addSpacing(12);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // Taken after the layouts are filled, so the hint covers them; the width is at least 260, the
  // height is the hint's own.
  setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
}

}  // namespace dodori
