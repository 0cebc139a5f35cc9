#pragma once
// What a row of the message list shows, as one line of text for a script:
// a chat text as it reads, a picture, clip or gift row as what it carries
// ("[小明]: picture x.png 200x150"), not the placeholder text behind it.

#include <QString>
#include <QStringList>

#include "PictureFile.h"

namespace dodori {

struct MsgItem;
class DodoriControl;

// One row: its text and, when the row has one, its record. A picture that stands
// as a placeholder says why in place of its size ("picture notes.png: not a picture").
QString DescribeRow(const QString& text, const MsgItem* item, PictureProblem problem = PictureProblem::kNone);

// The last `count` rows of the control's all-messages list, oldest first, described.
QStringList DescribeLastRows(const DodoriControl& control, int count);

}  // namespace dodori
