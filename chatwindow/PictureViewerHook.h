#pragma once
// What a click on a picture row opens in a real window: the picture viewer,
// run modally over the clicked window until the user closes it. Installed with
// CChatDlg::SetPictureViewer; tests install hooks of their own.

#include <vector>

#include "MsgItem.h"

class CChatDlg;

// Opens the viewer on `item` with the clicked window's navigation list `pictures`
// and returns when it has closed.
void OpenPictureViewer(CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures);
