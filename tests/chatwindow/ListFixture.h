#pragma once
// A shown list with a known client width, and helpers to look at what it draws.

#include <gtest/gtest.h>
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>

#include "CListBoxEx.h"

using namespace dodori;

inline MsgItemPtr Item(int32_t kind, uint32_t sender = 0, int32_t w = 0, int32_t h = 0, QString path = {},
                       std::string name = {}) {
  auto item = std::make_shared<MsgItem>();
  item->kind = kind;
  item->sender_id = sender;
  item->width = w;
  item->height = h;
  item->path = std::move(path);
  item->sender_name = std::move(name);
  return item;
}

class ListTest : public ::testing::Test {
protected:
  void SetUp() override { list = MakeList(400); }

  static std::unique_ptr<CListBoxEx> MakeList(int clientWidth, bool extent = false) {
    auto l = std::make_unique<CListBoxEx>(nullptr, extent);
    l->setFrameShape(QFrame::NoFrame);
    QFont f = QApplication::font();
    f.setPixelSize(18);
    l->setFont(f);
    l->resize(clientWidth, 600);
    l->show();
    return l;
  }

  // Gives the list a new width, as a window's layout would.
  void SetWidth(int w) { list->resize(w, list->height()); }

  // Height of `text` laid out by Qt itself in the list's font and box, + 8: what a row must measure.
  int QtTextRowHeight(const QString& text, int clientWidth) const {
    QFont f = list->font();
    f.setKerning(false);
    QTextLayout layout(text, f);
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(o);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(clientWidth - 8);
      y += line.height();
    }
    layout.endLayout();
    return std::min(int(std::ceil(y)) + 8, 255);
  }

  QImage Render(int row) const {
    QImage img(list->ClientWidth(), list->RowHeight(row), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    list->RenderRow(p, row, img.rect());
    return img;
  }

  static bool HasColour(const QImage& img, const QColor& c) {
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        if (img.pixelColor(x, y).rgb() == c.rgb()) return true;
      }
    }
    return false;
  }

  std::unique_ptr<CListBoxEx> list;
};
