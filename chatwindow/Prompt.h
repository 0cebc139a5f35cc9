#pragma once
// The window's message boxes go through one small interface, so that tests
// record them instead of blocking on a modal box.

#include <QString>
#include <vector>

class QWidget;

namespace dodori {

class Prompt {
public:
  virtual ~Prompt() = default;
  // A notice with an OK button and no icon.
  virtual void Information(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A notice with the exclamation icon.
  virtual void Warning(QWidget* owner, const QString& caption, const QString& text) = 0;
  // A notice with the error icon.
  virtual void Error(QWidget* owner, const QString& caption, const QString& text) = 0;
  // Yes or no; true for yes.
  virtual bool Question(QWidget* owner, const QString& caption, const QString& text) = 0;
};

// The one in use: the QMessageBox prompt unless a test installed another.
Prompt& CurrentPrompt();
// Makes `prompt` current (null: back to QMessageBox) and returns the one it replaced.
// The caller keeps ownership.
Prompt* InstallPrompt(Prompt* prompt);

// Shows real message boxes.
class MessageBoxPrompt final : public Prompt {
public:
  void Information(QWidget* owner, const QString& caption, const QString& text) override;
  void Warning(QWidget* owner, const QString& caption, const QString& text) override;
  void Error(QWidget* owner, const QString& caption, const QString& text) override;
  bool Question(QWidget* owner, const QString& caption, const QString& text) override;
};

// Remembers every box instead of showing it; questions get `answer`. Installs
// itself for its lifetime.
class RecordingPrompt final : public Prompt {
public:
  enum Kind { kInformation, kWarning, kError, kQuestion };
  struct Shown {
    Kind kind;
    QWidget* owner;
    QString caption;
    QString text;
  };

  RecordingPrompt();
  ~RecordingPrompt() override;
  RecordingPrompt(const RecordingPrompt&) = delete;
  RecordingPrompt& operator=(const RecordingPrompt&) = delete;

  void Information(QWidget* owner, const QString& caption, const QString& text) override;
  void Warning(QWidget* owner, const QString& caption, const QString& text) override;
  void Error(QWidget* owner, const QString& caption, const QString& text) override;
  bool Question(QWidget* owner, const QString& caption, const QString& text) override;

  std::vector<Shown> shown;
  bool answer = true;

private:
  Prompt* previous_;
};

}  // namespace dodori
