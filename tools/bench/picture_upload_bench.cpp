// A pupil's 12-megapixel photo (4000 x 3000 JPEG) made ready for the store,
// then uploaded to a store on loopback, as the upload key and as a member's
// ticket would: times and sizes.
#include <jwt.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "FileStore.h"
#include "PhotoFixture.h"
#include "PictureForUpload.h"
#include "ServerLog.h"
#include "StoreUpload.h"

namespace {

// Takes its own copy, so sorting leaves the caller's runs in the order they were timed. The list
// must not be empty. Seven runs give index 3, the fourth smallest; an even count would give the
// upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Signs a one-hour HS256 token with the key that main also gives the store as its access key. The
// result is empty if a libjwt step fails.
std::string Ticket(const std::string& key) {
  jwt_t* j = nullptr;
  if (jwt_new(&j) != 0) return {};
  const std::string claims =
      "{\"sub\":\"7\",\"room\":1,\"role\":0,\"aud\":\"dodori\",\"exp\":" + std::to_string(std::time(nullptr) + 3600) +
      "}";
  std::string out;
  if (jwt_add_grants_json(j, claims.c_str()) == 0 &&
      jwt_set_alg(j, JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(key.data()), int(key.size())) == 0) {
    // libjwt allocates this string, so it is copied into out and then freed; free accepts null
    // when encoding failed.
    char* s = jwt_encode_str(j);
    if (s) out = s;
    free(s);
  }
  jwt_free(j);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so this must be set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  if (!bench::WritePhoto(path, 4000, 3000, 92)) return 1;
  QFile original(path);
  original.open(QIODevice::ReadOnly);
  const QByteArray raw = original.readAll();
  std::printf("photo: 4000x3000 JPEG, %.2f MiB\n", double(raw.size()) / (1 << 20));

  std::vector<double> prepare;
  // Outlives the loop because the last run's bytes are what the uploads below send.
  dodori::PreparedPicture prepared;
  for (int run = 0; run < 7; ++run) {
    QElapsedTimer timer;
    timer.start();
    prepared = dodori::PreparePictureFile(path);
    prepare.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (!prepared.Ok()) {
      std::fprintf(stderr, "not prepared: %s\n", prepared.error.toStdString().c_str());
      return 1;
    }
  }
  std::printf("prepared: %dx%d JPEG of %.2f MiB, median %.0f ms, slowest %.0f ms\n", prepared.width, prepared.height,
              double(prepared.bytes.size()) / (1 << 20), Median(prepare),
              *std::max_element(prepare.begin(), prepare.end()));

  const std::string key = "bench-upload-key-0123456789", access = "bench-access-key-0123456789abcdef";
  dodori::servers::ServerLog log([](const std::string&) {});
  dodori::servers::FileStoreSettings settings;
  settings.dir = dir.filePath(QStringLiteral("store")).toStdString();
  settings.upload_key = key;
  settings.access_key = access;
  dodori::servers::FileStore store(settings, log);
  std::string error;
  // Port 0 lets the system choose a free port, so the URL can only be built after Start, from
  // store.port().
  if (!store.Start("127.0.0.1", 0, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(store.port());
  const std::string ticket = Ticket(access);
  // Points at main's locals rather than copying the pictures; they must outlive the upload loop.
  struct Body {
    const char* what;
    const QByteArray* bytes;
    const std::string* bearer;
  };
  // The first two differ only in the bearer, the first and third only in the picture.
  for (const Body& b : {Body{"prepared, upload key", &prepared.bytes, &key},
                        Body{"prepared, ticket", &prepared.bytes, &ticket}, Body{"original, upload key", &raw, &key}}) {
    std::vector<double> ms;
    for (int run = 0; run < 7; ++run) {
      // Built before the timer starts, so only the upload call is measured.
      dodori::StoreUploadRequest request{url, *b.bearer, *b.bytes, "photo.jpg", ".jpg", "image/jpeg", 30000};
      QElapsedTimer timer;
      timer.start();
      const dodori::StoreUploadResult result = dodori::UploadToStoreNow(request, {}, nullptr);
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
      if (!result.Ok()) {
        std::fprintf(stderr, "upload failed: %s\n", result.error.toStdString().c_str());
        return 1;
      }
    }
    const double median = Median(ms);
    // The median is in milliseconds, hence the division: 2 MiB in 20 ms is 2 / 0.02 = 100 MiB/s.
    std::printf("upload (%s, %.2f MiB) on loopback: median %.1f ms, %.0f MiB/s\n", b.what,
                double(b.bytes->size()) / (1 << 20), median, double(b.bytes->size()) / (1 << 20) / (median / 1000));
  }
  return 0;
}
