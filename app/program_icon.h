// The program's icon, drawn from the SVG compiled into the program: the
// windows' icon and the About box's logo.
#pragma once

#include <QIcon>

namespace kesh {

// The icon at the usual sizes; null only if the picture cannot be read.
QIcon programIcon();

}  // namespace kesh
