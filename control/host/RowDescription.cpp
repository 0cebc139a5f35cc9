#include "RowDescription.h"

#include <QFileInfo>
#include <algorithm>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DodoriControl.h"
#include "MsgItem.h"

namespace dodori {

namespace {

// The record keeps the local path of a fetched file; its name is what the sender chose.
QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

QString WithName(const QString& what, const QString& name) {
  return name.isEmpty() ? what : what + QLatin1Char(' ') + name;
}

QString Media(const MsgItem& item, PictureProblem problem) {
  switch (item.kind) {
    case ItemPicture: {
      QString out = WithName(QStringLiteral("picture"), FileName(item.path));
      // The announced size is not what the row shows when the picture cannot be shown.
      if (problem != PictureProblem::kNone) return out + QStringLiteral(": ") + PictureProblemText(problem);
      if (item.width > 0 && item.height > 0) out += QStringLiteral(" %1x%2").arg(item.width).arg(item.height);
      return out;
    }
    case ItemVoice: {
      QString out = WithName(QStringLiteral("voice"), FileName(item.path));
      // width holds tenths of a second
      if (item.width > 0) out += QStringLiteral(" %1.%2 s").arg(item.width / 10).arg(item.width % 10);
      return out;
    }
    case ItemGift:
      return WithName(QStringLiteral("gift"), item.path);
    default:
      return {};
  }
}

}  // namespace

QString DescribeRow(const QString& text, const MsgItem* item, PictureProblem problem) {
  if (!item || item->kind == ItemText) return text;
  const QString media = Media(*item, problem);
  if (media.isEmpty()) return text;
  if (item->sender_name.empty()) return media;
  return QLatin1Char('[') + QString::fromStdString(item->sender_name) + QStringLiteral("]: ") + media;
}

QStringList DescribeLastRows(const DodoriControl& control, int count) {
  QStringList lines;
  const CListBoxEx* list = control.ChatWindow()->ListAll();
  const int n = list->Count();
  for (int row = std::max(0, n - std::max(0, count)); row < n; ++row)
    lines << DescribeRow(list->RowText(row), list->RowItem(row).get(), list->PictureProblemAt(row));
  return lines;
}

}  // namespace dodori
