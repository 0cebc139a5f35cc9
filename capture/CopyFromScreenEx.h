// The editing stage of the capture tool: it takes over the selection stage's
// full-screen window, keeps the frozen screen as the backdrop, puts the drawing
// surface over the chosen rectangle with the tool bars and a size readout
// beside it, and runs the tool bar's commands.
//
// Save and done close the tool's windows, wait 300 ms for the screen beneath to
// be drawn again, capture the region afresh and draw the committed shapes on
// it; save writes it as a JPEG, done hands it to the done handler.
#pragma once

#include <functional>
#include <memory>

#include <QImage>

#include "BitmapSurface.h"
#include "CaptureSave.h"
#include "ShapeGeometry.h"
#include "ToolWindow.h"

class QObject;

namespace dodori {

class CDrawerPanel;
class CDrawerTool;
class CToolTipWindow;

class CCopyFromScreenEx : public CToolWindow {
public:
  // The wait between closing the tool's windows and reading the screen again.
  static constexpr int kRecaptureDelayMs = 300;

  CCopyFromScreenEx();
  ~CCopyFromScreenEx() override;

  void SetSaveHost(std::shared_ptr<CaptureSaveHost> host) { save_host_ = std::move(host); }
  void SetDoneHandler(CaptureDoneHandler handler) { done_handler_ = std::move(handler); }
  // Before Start: the tool bar offers "发送", which finishes as done does and hands the result here.
  void SetSendHandler(CaptureDoneHandler handler) { send_handler_ = std::move(handler); }

  // Takes the frozen screen and the overlay window, then makes the drawing
  // surface over `selection`, the tool window and the readout. False when the
  // window cannot be taken over or one of the windows cannot be made (the
  // stage stays as far as it got).
  bool Start(const Edges& selection, QImage screen, QWidget* window);
  // Places the readout (with the surface's size) and the tool window beside the surface.
  void Relayout();

  // The commands of the main tool bar, 100 to 108; other ids do nothing.
  void RunCommand(int id);
  // Save: asks for a file name, then closes the tool and writes the region with
  // its shapes as a JPEG that goes on the clipboard. A cancelled dialog leaves
  // the tool as it was; so does a region of no width or height, refused
  // before the dialog (a 1-pixel file would be all it could make).
  void Save();
  // Done: closes the tool and hands the region with its shapes to the done
  // handler. Refused, the tool staying open, for a region of no width or height.
  void Done();
  // Send: done, with the send handler in place of the done handler.
  void Send();
  // True from save or done until the picture was made.
  bool Finishing() const { return finishing_; }

  CDrawerPanel* Panel() const { return panel_.get(); }
  CDrawerTool* Tool() const { return tool_.get(); }
  CToolTipWindow* Readout() const { return readout_.get(); }

  bool WindowProc(QWidget* window, QEvent* event) override;

private:
  void SelectTool(int id);
  // The drawing surface stands for a region with pixels in it.
  bool HasRegion() const;
  // Closes the windows and, after the delay, gives `then` the fresh region with
  // the committed shapes on it (a null picture when nothing could be read).
  void FinishFromLiveScreen(std::function<void(const QImage&)> then);

  std::unique_ptr<CToolTipWindow> readout_;
  std::unique_ptr<CDrawerPanel> panel_;
  std::unique_ptr<CDrawerTool> tool_;
  BitmapSurface screen_;

  std::shared_ptr<CaptureSaveHost> save_host_;
  CaptureDoneHandler done_handler_;
  CaptureDoneHandler send_handler_;
  bool finishing_ = false;
  // Timers of the delayed capture die with it, so nothing runs on a deleted editor.
  std::unique_ptr<QObject> timer_context_;
  // Watched across the modal save dialog, during which the caller may delete this object.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace dodori
