#pragma once
// Pictures that the simulated viewers of the local class post: drawn at start-up
// (a student's graph of the lesson's parabola, a photo of the blackboard) and
// put into the local file store, so that the chat shows real thumbnails.

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace dodori {

struct DemoPicture {
  std::string name;  // file name in the store
  int width = 0;
  int height = 0;
};

// The pictures, drawn; `index` chooses one of them (wrapping around).
QImage DrawDemoPicture(int index);
int DemoPictureCount();

// Draws every picture and uploads it as PNG to the store at `storeUrl`
// ("http://host:port") with the store's upload key. Returns the pictures the
// store took; the rest are left out.
std::vector<DemoPicture> UploadDemoPictures(const std::string& storeUrl, const std::string& uploadKey);

// Puts `body` into the store as `name` (our own names: no escaping needed);
// true when the store took it or had it from an earlier start.
bool UploadToStore(const std::string& storeUrl, const std::string& uploadKey, const std::string& name,
                   const QByteArray& body, const std::string& contentType);

// The payload that announces `picture` to the room.
std::string DemoPicturePayload(const DemoPicture& picture);

}  // namespace dodori
