/*
 * Computes short melodies as 16-bit samples, has them encoded as AMR and uploads them through the
 * picture code's UploadToStore. Melody and file name share an index, so both tables must keep the
 * same length and order.
 */
#include "DemoVoices.h"

#include <QByteArray>
#include <cmath>
#include <iterator>

#include "DemoPictures.h"
#include "ExtPayload.h"
#include "VoiceFileEncode.h"

namespace dodori {

namespace {

constexpr int kRate = 8000;

struct Note {
  double hz;  // 0: a rest
  double seconds;
};

// A pupil humming the start of a scale song, and a doorbell-like "I know!".
const std::vector<Note> kMelodies[] = {
    {{261.6, 0.35},
     {293.7, 0.35},
     {329.6, 0.35},
     {261.6, 0.35},
     {329.6, 0.3},
     {0, 0.05},
     {329.6, 0.3},
     {392.0, 0.7},
     {0, 0.2},
     {349.2, 0.35},
     {329.6, 0.35},
     {293.7, 0.7}},
    {{659.3, 0.45}, {523.3, 0.45}, {0, 0.15}, {587.3, 0.3}, {784.0, 0.9}},
};

const char* const kNames[] = {"voice-melody.amr", "voice-chime.amr"};

// A soft voice: the note with two overtones, a short attack and a decay, so
// that notes do not click against each other.
void AppendNote(std::vector<int16_t>& out, const Note& note) {
  // A note of 0.3 seconds becomes 2400 samples.
  const size_t n = static_cast<size_t>(note.seconds * kRate);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // The volume climbs to its peak within the first 0.03 seconds, or 240 samples, while the
    // exponential fades it: after 0.7 seconds about a fifth is left.
    const double envelope = std::min(1.0, t / 0.03) * std::exp(-2.2 * t);
    const double w = 2 * M_PI * note.hz * t;
    const double v = note.hz > 0 ? std::sin(w) + 0.35 * std::sin(2 * w) + 0.15 * std::sin(3 * w) : 0;
    // The three sines add up to at most 1.5, so a sample stays within 18000 and fits 16 bits. A
    // louder factor or more overtones must keep the product below 32767.
    out.push_back(static_cast<int16_t>(12000 * envelope * v));
  }
}

}  // namespace

int DemoVoiceCount() { return static_cast<int>(std::size(kNames)); }

std::vector<int16_t> SynthesizeDemoVoice(int index) {
  std::vector<int16_t> samples;
  for (const Note& note : kMelodies[index % DemoVoiceCount()]) AppendNote(samples, note);
  return samples;
}

std::vector<uint8_t> EncodeDemoVoice(int index) { return EncodeAmrFile(SynthesizeDemoVoice(index)); }

std::vector<DemoVoice> UploadDemoVoices(const std::string& storeUrl, const std::string& uploadKey) {
  std::vector<DemoVoice> voices;
  for (int i = 0; i < DemoVoiceCount(); ++i) {
    const std::vector<int16_t> samples = SynthesizeDemoVoice(i);
    const std::vector<uint8_t> file = EncodeAmrFile(samples);
    if (file.empty()) continue;
    const QByteArray body(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    // The length in milliseconds comes from the raw samples, not from the encoded file. The second
    // clip has 18000 samples, and 18000 * 1000 / 8000 gives 2250.
    if (UploadToStore(storeUrl, uploadKey, kNames[i], body, "audio/amr"))
      voices.push_back({kNames[i], static_cast<int>(samples.size() * 1000 / kRate)});
  }
  return voices;
}

std::string DemoVoicePayload(const DemoVoice& voice) {
  return ExtPayloadWriter("voice").AddString("Name", voice.name).AddInt("Duration", voice.duration_ms).Text();
}

}  // namespace dodori
