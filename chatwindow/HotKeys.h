#pragma once
// F10 and F11 for the whole desktop, delivered as hot-key ids 8888 and 9999.
// On X11 the keys are grabbed on the root window; elsewhere they are
// application-wide shortcuts. A key that another program holds is simply not
// delivered.

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QShortcut;
class QWidget;

namespace dodori {

class HotKeys : public QObject {
  Q_OBJECT
public:
  // Registers both keys for `window` (the main chat window) until destroyed,
  // which must happen before the window goes.
  explicit HotKeys(QWidget* window);
  ~HotKeys() override;

  // True when the keys are X11 grabs rather than shortcuts.
  bool UsesX11() const;

signals:
  // HotKeyId::kToggleFloat or HotKeyId::kMuteAll.
  void Pressed(int id);

private:
  class X11Grab;
  std::unique_ptr<X11Grab> x11_;
  std::vector<QPointer<QShortcut>> shortcuts_;
};

}  // namespace dodori
