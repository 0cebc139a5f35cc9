#pragma once

namespace dodori {

// Control and timer ids of the chat window (dialog template 201). Other parts of
// the window refer to controls by these numbers, so they must not change.

namespace ChatId {
constexpr int kSend = 1;                // "发送", default button
constexpr int kInput = 201;             // input box, at most 200 characters
constexpr int kListAll = 202;           // all messages
constexpr int kTabAll = 204;            // "全部"
constexpr int kMuteAll = 205;           // "全部禁言"
constexpr int kPinned = 206;            // "置顶发送", never shown
constexpr int kTabFeatured = 207;       // "精选"
constexpr int kListFeatured = 208;      // featured messages
constexpr int kTabRollCall = 209;       // "点名"
constexpr int kCountdown = 210;         // "直播倒计时："
constexpr int kRollCallText = 211;      // roll-call rich text
constexpr int kFloat = 212;             // "聊天浮窗"
constexpr int kAddPicture = 213;        // "添加图片", never shown
constexpr int kAddDocument = 214;       // "添加文档", never shown
constexpr int kPicturePreview = 215;    // never shown
constexpr int kForbidPicture = 216;     // "禁止发图"
constexpr int kForbidAudio = 217;       // "禁发音频"
constexpr int kForbidGift = 218;        // "禁发礼物", never shown
constexpr int kSeparator = 219;         // etched line above the administration row
constexpr int kInvisiblePicture = 220;  // "图片"
constexpr int kInvisibleAudio = 221;    // "音频"
constexpr int kInvisibleText = 222;     // "文字"
constexpr int kInvisibleLabel = 223;    // "互不可见设置："
constexpr int kQuestion = 224;          // "出题"
constexpr int kSendPicture = 225;       // "发图"
constexpr int kHoldToTalk = 226;        // "按住说话"
}  // namespace ChatId

// Commands of the all-messages list's context menu (menu 202).
namespace ChatCommand {
constexpr int kCopy = 32768;      // "拷贝"
constexpr int kMute = 32769;      // "禁言"
constexpr int kFeatured = 32770;  // "精选"
constexpr int kUnmute = 32771;    // "解除禁言", in place of "禁言" for a muted sender
}  // namespace ChatCommand

namespace ChatTimer {
constexpr int kStart = 1001;          // 500 ms once: start the connection
constexpr int kDrain = 1002;          // 100 ms: drain the connection's events
constexpr int kCountdown = 1003;      // 1 s: countdown label
constexpr int kMuteAllLock = 1004;    // 2 s once: mute-all usable again
constexpr int kVoiceEnd = 1005;       // clip duration once: end of a voice clip
constexpr int kStatsThrottle = 1007;  // 1 s once: answer statistics refresh

constexpr int kStartMs = 500;
constexpr int kDrainMs = 100;
constexpr int kCountdownMs = 1000;
constexpr int kMuteAllLockMs = 2000;
constexpr int kStatsThrottleMs = 1000;
}  // namespace ChatTimer

namespace HotKeyId {
constexpr int kToggleFloat = 8888;  // F10
constexpr int kMuteAll = 9999;      // F11
}  // namespace HotKeyId

}  // namespace dodori
