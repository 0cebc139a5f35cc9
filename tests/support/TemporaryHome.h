#pragma once
// Points the settings, the data folder and the home at a temporary folder, so
// that a test reads no user's files and leaves nothing behind.

#include <QTemporaryDir>

inline void UseTemporaryHome(const QTemporaryDir& dir) {
  qputenv("HOME", dir.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  qputenv("DODORI_DATA_DIR", dir.filePath("data").toUtf8());
}
