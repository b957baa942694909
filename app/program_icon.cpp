#include "app/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The picture lives in a static library, whose resources are registered by
// hand (outside any namespace, as the macro needs).
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace kesh {

QIcon programIcon() {
  initIconResources();
  // Drawn here rather than through an image-format plugin, so that the icon
  // does not depend on which plugins the system has.
  QSvgRenderer renderer(QStringLiteral(":/icons/keshlog.svg"));
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kesh
