// Drawing one line of any bytes into a small image, raw and clean, from
// several columns: cursor-forward counts, cut-off sequences and bytes
// without a glyph must neither crash nor reach outside the image.
//
// Input: a flags byte (raw mode, left column), a second one (the reading of
// the codes, the code page, a start style), then the line.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "document/palette.h"
#include "document/terminal_codes.h"
#include "fuzz/fuzz_support.h"
#include "view/console_painter.h"
#include "view/view_state.h"

using namespace kesh;

namespace {

QGuiApplication* app = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app = new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const QFont font = consoleFont();
  static QImage image(160, 32, QImage::Format_RGB32);
  ViewState view;
  view.rawMode = (data[0] & 1) != 0;
  view.leftColumn = 1 + (data[0] >> 1) % 64;
  view.charWidth = 8;
  view.charHeight = 16;
  const Palette palette;
  SgrReader sgr;
  DrawContext ctx;
  ctx.view = &view;
  ctx.palette = &palette;
  ctx.sgr = &sgr;
  ctx.pen = palette.entries[7];
  ctx.dialect = (data[1] & 1) != 0 ? Dialect::kAnsi : Dialect::kKesh;
  ctx.codePage = kAllCodePages[static_cast<std::size_t>(data[1] >> 1) % kAllCodePages.size()];
  if ((data[1] & 0x80) != 0) applySgr("1;4;7;38;5;200;48;2;1;2;3", ctx.termStyle);
  QPainter canvas(&image);
  canvas.setFont(font);
  drawLine(canvas, 0, 0,
           std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), ctx);
  return 0;
}
