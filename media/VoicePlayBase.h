#pragma once
// A voice clip player as the chat window uses it: opened once, then Play and
// Stop. The lock is shared by a derived player with its output's callback.

#include <mutex>

namespace dodori {

class CVoicePlayBase {
public:
  virtual ~CVoicePlayBase() = default;
  // Opens the output device; true when it opened.
  virtual bool Open() { return true; }
  // Ends playback and closes the device; always true.
  virtual bool Close() { return true; }
  // Starts the clip at `path` (UTF-8) from its beginning; `flag` is not used.
  // False when the clip cannot be read or the device cannot play it.
  virtual bool Play(const char* path, int flag) = 0;
  // Whether samples of the clip (of `path`, when given) remain to be queued;
  // not whether sound is still audible.
  virtual bool IsPlaying(const char* path) = 0;
  // Ends playback at once; always true.
  virtual bool Stop() = 0;

protected:
  std::mutex lock_;
};

}  // namespace dodori
