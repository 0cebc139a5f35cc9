#include "RowDescription.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DodoriControl.h"
#include "EventWords.h"
#include "MsgItem.h"
#include "QtText.h"

namespace dodori {

namespace {

// The record keeps the local path of a fetched file; its name is what the sender chose.
QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// The row's record in the words dodori-cli uses too; nullopt for a row that is not media.
std::optional<MediaEvent> MediaOf(const MsgItem& item, PictureProblem problem) {
  MediaEvent event;
  switch (item.kind) {
    case ItemPicture:
      event.kind = MediaEvent::Kind::kPicture;
      event.name = qt::ToUtf8(FileName(item.path));
      // The announced size is not what the row shows when the picture cannot be shown.
      if (problem != PictureProblem::kNone) event.problem = qt::ToUtf8(PictureProblemText(problem));
      if (item.width > 0 && item.height > 0) {
        event.width = item.width;
        event.height = item.height;
      }
      return event;
    case ItemVoice:
      event.kind = MediaEvent::Kind::kVoice;
      event.name = qt::ToUtf8(FileName(item.path));
      if (item.width > 0) event.tenths = item.width;  // width holds tenths of a second
      return event;
    case ItemGift:
      event.kind = MediaEvent::Kind::kGift;
      event.name = qt::ToUtf8(item.path);
      return event;
    default:
      return std::nullopt;
  }
}

}  // namespace

QString DescribeRow(const QString& text, const MsgItem* item, PictureProblem problem) {
  if (!item || item->kind == ItemText) return text;
  const std::optional<MediaEvent> media = MediaOf(*item, problem);
  if (!media) return text;
  const QString words = qt::FromUtf8(MediaWords(*media));
  if (item->sender_name.empty()) return words;
  return QLatin1Char('[') + qt::FromUtf8(item->sender_name) + QStringLiteral("]: ") + words;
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
