// Helpers of the tool-window tests: a window that records the private
// messages it gets, and pointer events delivered straight to a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "ToolWindow.h"

using namespace dodori;

// One received message: who got it, its type and lparam.
struct Received {
  std::string who;
  QEvent::Type type;
  int lparam;
  bool operator==(const Received&) const = default;
};

struct ReceivedKey {
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
};

// A plain window that appends every private message and key press it gets to
// a shared log, and runs onCommand (when set) for each TWM_COMMAND.
class RecordingWindow : public QWidget {
public:
  RecordingWindow(std::string name, std::vector<Received>* log, QWidget* parent = nullptr)
      : QWidget(parent), name_(std::move(name)), log_(log) {}
  std::function<void(int)> onCommand;
  std::vector<ReceivedKey> keys;

protected:
  bool event(QEvent* event) override {
    if (const ToolMessage* message = AsToolMessage(event)) {
      log_->push_back({name_, event->type(), message->LParam()});
      if (event->type() == TWM_COMMAND && onCommand) onCommand(message->LParam());
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      keys.push_back({key->key(), key->modifiers(), key->text()});
      return true;
    }
    return QWidget::event(event);
  }

private:
  std::string name_;
  std::vector<Received>* log_;
};

inline void SendMouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
                      Qt::MouseButton button = Qt::NoButton) {
  QMouseEvent event(type, QPointF(at), window->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &event);
}
inline void Hover(QWidget* w, QPoint at) { SendMouse(w, QEvent::MouseMove, at, Qt::NoButton); }
inline void Press(QWidget* w, QPoint at) { SendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
inline void Drag(QWidget* w, QPoint at) { SendMouse(w, QEvent::MouseMove, at, Qt::LeftButton); }
inline void Release(QWidget* w, QPoint at) {
  SendMouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
}
inline void Click(QWidget* w, QPoint at) {
  Press(w, at);
  Release(w, at);
}
inline void Leave(QWidget* w) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(w, &event);
}
// Delivers what was posted, deferred deletions included.
inline void DeliverPosted() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
