/*
 * Paints two lesson pictures in memory, encodes them as PNG and posts them to the file store over
 * HTTP. The index ties a drawing to its store name, and a picture is handed back for announcing
 * only after the store has accepted it. The upload routine knows nothing of pictures and also
 * serves other kinds of files through UploadToStore. Each upload blocks its caller until the store
 * answers or the timeout ends it.
 */
#include "DemoPictures.h"

#include <curl/curl.h>

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <memory>

#include "ExtPayload.h"

namespace dodori {

namespace {

constexpr long kUploadTimeoutMs = 5000;

// Sizes are in pixels, not points, so the text fits the fixed pixel layout of the images whatever
// the screen's resolution.
QFont Font(int pixels, bool bold = false) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Squared paper with the lesson's parabola y = x² - 2x - 3, its roots and vertex.
QImage DrawGraph() {
  QImage image(480, 360, QImage::Format_RGB32);
  image.fill(QColor(252, 251, 244));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(190, 215, 235), 1));
  for (int x = 0; x <= 480; x += 24) p.drawLine(x, 0, x, 360);
  for (int y = 0; y <= 360; y += 24) p.drawLine(0, y, 480, y);

  // One unit is 48 pixels; the origin sits left of the middle so the vertex shows.
  const QPointF origin(192, 144);
  // Turns lesson coordinates into pixels; y is negated because the painter's y grows downwards.
  // The vertex (1, -4) lands at (240, 336), still above the lower edge at 360.
  const auto at = [&](double x, double y) { return QPointF(origin.x() + 48 * x, origin.y() - 48 * y); };
  p.setPen(QPen(QColor(60, 60, 60), 2));
  p.drawLine(at(-4, 0), at(5.8, 0));
  p.drawLine(at(0, -4.5), at(0, 2.9));
  p.setFont(Font(16));
  p.drawText(at(5.5, 0) + QPointF(-4, 20), QStringLiteral("x"));
  p.drawText(at(0, 2.8) + QPointF(8, 10), QStringLiteral("y"));

  QPainterPath curve;
  // At both ends of the range y is 2.76, which is between 11 and 12 pixels below the upper edge.
  for (double x = -1.6; x <= 3.6; x += 0.05) {  // stays on the paper
    const QPointF point = at(x, x * x - 2 * x - 3);
    if (curve.elementCount() == 0) curve.moveTo(point);
    else curve.lineTo(point);
  }
  p.setPen(QPen(QColor(30, 90, 200), 4));
  p.drawPath(curve);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 40, 40));
  for (const QPointF& point : {at(-1, 0), at(3, 0), at(1, -4)}) p.drawEllipse(point, 6, 6);
  p.setPen(QColor(200, 30, 30));
  p.setFont(Font(18, true));
  p.drawText(at(1, -4) + QPointF(12, 8), QStringLiteral("顶点 (1, -4)"));
  p.drawText(at(3, 0) + QPointF(8, -10), QStringLiteral("x = 3"));
  p.drawText(at(-1, 0) + QPointF(-62, -10), QStringLiteral("x = -1"));
  p.setPen(QColor(40, 40, 40));
  p.setFont(Font(24, true));
  p.drawText(QRect(250, 14, 220, 34), Qt::AlignRight, QStringLiteral("y = x² - 2x - 3"));
  return image;
}

// The blackboard with the rules of the lesson in chalk.
QImage DrawBlackboard() {
  QImage image(480, 320, QImage::Format_RGB32);
  image.fill(QColor(139, 94, 60));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRect(14, 14, 452, 292), QColor(34, 74, 52));
  p.setPen(QColor(240, 240, 225));
  p.setFont(Font(30, true));
  p.drawText(QRect(30, 26, 420, 44), Qt::AlignLeft, QStringLiteral("二次函数的图像"));
  p.setFont(Font(22));
  const QString lines[] = {QStringLiteral("y = ax² + bx + c  (a ≠ 0)"), QStringLiteral("对称轴：x = -b / 2a"),
                           QStringLiteral("a > 0 开口向上，a < 0 开口向下"),
                           QStringLiteral("与 x 轴交点：Δ = b² - 4ac")};
  int y = 92;
  for (const QString& line : lines) {
    p.drawText(QRect(40, y, 420, 34), Qt::AlignLeft, line);
    y += 48;
  }
  p.setPen(QPen(QColor(250, 220, 90), 3));
  p.drawLine(40, 140, 300, 140);
  return image;
}

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool Upload(const std::string& storeUrl, const std::string& uploadKey, const std::string& name, const QByteArray& body,
            const std::string& contentType) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return false;
  const std::string url = storeUrl + "/rest/ul?name=" + name;  // our own names need no escaping
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // libcurl keeps only the pointer and copies nothing, so `body` must stay unchanged until
  // curl_easy_perform has returned. Setting it also makes the request a POST.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
  // The size is given because the body is binary: without it libcurl would measure up to the first
  // zero byte. The option is read as a curl_off_t from a variadic call, hence the cast.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kUploadTimeoutMs);
  // Timeouts must not be done with signals, which would hit the whole process and its other
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Without a callback libcurl would print the store's reply on standard output, where the host
  // writes its own answers. Returning the full size tells libcurl that the data was handled, and
  // the plus turns the lambda into the plain function pointer that a variadic call needs.
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  // Not libcurl's default form type, which the store would try to read as a form.
  const std::string authorization = "Authorization: Bearer " + uploadKey;
  const std::string type = "Content-Type: " + contentType;
  curl_slist* list = curl_slist_append(nullptr, type.c_str());
  // A failed append returns null and leaves the list as it was, so the old head is kept and still
  // gets freed.
  if (curl_slist* more = list ? curl_slist_append(list, authorization.c_str()) : nullptr) list = more;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (curl_easy_perform(h) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Integer division takes the whole 2xx range: 201 / 100 is 2.
  return status / 100 == 2 || status == 409;  // 409: the store has it from an earlier start
}

const char* const kNames[] = {"homework-graph.png", "blackboard.png"};

}  // namespace

bool UploadToStore(const std::string& storeUrl, const std::string& uploadKey, const std::string& name,
                   const QByteArray& body, const std::string& contentType) {
  return Upload(storeUrl, uploadKey, name, body, contentType);
}

int DemoPictureCount() { return static_cast<int>(std::size(kNames)); }

// Index 0 is the graph, 1 the blackboard, 2 the graph again. The order must match kNames, because
// the upload pairs drawing and name by index.
QImage DrawDemoPicture(int index) { return index % DemoPictureCount() == 0 ? DrawGraph() : DrawBlackboard(); }

std::vector<DemoPicture> UploadDemoPictures(const std::string& storeUrl, const std::string& uploadKey) {
  std::vector<DemoPicture> pictures;
  for (int i = 0; i < DemoPictureCount(); ++i) {
    const QImage image = DrawDemoPicture(i);
    if (Upload(storeUrl, uploadKey, kNames[i], Png(image), "image/png"))
      pictures.push_back({kNames[i], image.width(), image.height()});
  }
  return pictures;
}

std::string DemoPicturePayload(const DemoPicture& picture) {
  return ExtPayloadWriter("image")
      .AddString("Name", picture.name)
      .AddInt("Width", picture.width)
      .AddInt("Height", picture.height)
      .Text();
}

}  // namespace dodori
