/*
 * Routes message boxes to whichever Prompt is installed, falling back to real QMessageBox dialogs.
 * RecordingPrompt swaps itself in on construction and puts its predecessor back on destruction, so
 * nested recorders must end in reverse order.
 */
#include "Prompt.h"

#include <QMessageBox>

namespace dodori {

namespace {
// Not owned; null selects the default prompt. Whoever installs one must replace it before
// destroying it.
Prompt* g_prompt = nullptr;

MessageBoxPrompt& DefaultPrompt() {
  static MessageBoxPrompt prompt;
  return prompt;
}
}  // namespace

Prompt& CurrentPrompt() { return g_prompt ? *g_prompt : DefaultPrompt(); }

Prompt* InstallPrompt(Prompt* prompt) {
  Prompt* previous = g_prompt;
  g_prompt = prompt;
  return previous;
}

void MessageBoxPrompt::Information(QWidget* owner, const QString& caption, const QString& text) {
  // Built by hand because QMessageBox::information would add an icon.
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

void MessageBoxPrompt::Warning(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox::warning(owner, caption, text);
}

void MessageBoxPrompt::Error(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox::critical(owner, caption, text);
}

bool MessageBoxPrompt::Question(QWidget* owner, const QString& caption, const QString& text) {
  // Closing the box without choosing Yes counts as no.
  return QMessageBox::question(owner, caption, text) == QMessageBox::Yes;
}

RecordingPrompt::RecordingPrompt() : previous_(InstallPrompt(this)) {}

RecordingPrompt::~RecordingPrompt() { InstallPrompt(previous_); }

void RecordingPrompt::Information(QWidget* owner, const QString& caption, const QString& text) {
  shown.push_back({kInformation, owner, caption, text});
}

void RecordingPrompt::Warning(QWidget* owner, const QString& caption, const QString& text) {
  shown.push_back({kWarning, owner, caption, text});
}

void RecordingPrompt::Error(QWidget* owner, const QString& caption, const QString& text) {
  shown.push_back({kError, owner, caption, text});
}

bool RecordingPrompt::Question(QWidget* owner, const QString& caption, const QString& text) {
  // The owner is stored as a bare pointer and may dangle once its widget is gone.
  shown.push_back({kQuestion, owner, caption, text});
  return answer;
}

}  // namespace dodori
