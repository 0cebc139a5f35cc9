// A skin image cut into equal cells: columns x rows, cell = given size /
// columns (rows), integer division, whatever the file's own size is.
//
// Skins are PNG files in the skin folder: "screen/..." in the installed data
// folder (share/dodori), found from the module that holds the capture tool (the
// installed control library, or the program it is linked into), falling back
// to the source tree's resources/ for programs run in the build tree.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace dodori {

// Folder that relative skin paths such as "screen/main.png" start from.
QString SkinFolder();
// The skin folder of code in a module (program or library) in `moduleFolder`:
// the installed data folder as seen from bin/ or from lib/, else the source
// tree's resources/ (the first of them when none holds the skins).
QString FindSkinFolder(const QString& moduleFolder);
// Replaces the skin folder (tests; an empty path restores the default).
void SetSkinFolder(const QString& folder);
// The full path of a skin file.
QString SkinPath(const QString& relativePath);

class ImageStrip {
public:
  // Loads relativePath from the skin folder as a strip of the given size
  // (width < 1: the file's own size) and layout. False when the file cannot be
  // read or decoded or the layout is not positive; the strip is then empty.
  bool Load(const QString& relativePath, int columns, int width, int height, int rows);
  // The same on an image already decoded (tests, generated skins).
  bool Load(const QImage& image, int columns, int width, int height, int rows);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int CellWidth() const { return columns_ > 0 ? width_ / columns_ : 0; }
  int CellHeight() const { return rows_ > 0 ? height_ / rows_ : 0; }
  bool IsLoaded() const { return !image_.isNull(); }
  const QImage& Image() const { return image_; }

  // Draws cell (column, row) at (x, y) with its alpha; nothing for a cell outside the strip.
  void DrawCell(QPainter& painter, int x, int y, int column, int row) const;
  // Draws the whole strip at (x, y), width x height, with its alpha.
  void DrawWhole(QPainter& painter, int x, int y) const;

private:
  int width_ = 0;
  int height_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  QImage image_;
};

}  // namespace dodori
