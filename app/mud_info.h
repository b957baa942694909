// The "MUD Info" menu: one item per *.mud program beside the executable;
// choosing one starts that program with the current log's path.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

namespace kesh {

// Captions of the "*.mud" entries of folder (files, hidden files and
// sub-folders alike), in the order the directory listing gives them. A
// caption is the entry's name up to its first '.', so "x.y.mud" gives "x".
// Names starting with '.' give no caption and are left out.
QStringList findMudPrograms(const QString& folder);

// Appends one action per program found in programFolder to mudMenu. The
// caption is the action's text as it is ('&' marks the hot key, as in any
// menu text) and its data; onChosen gets the data, so "R&D" starts R&D.mud.
void buildMudMenu(QMenu* mudMenu, const QString& programFolder,
                  std::function<void(const QString& caption)> onChosen);

// Starts programFolder/caption.mud with logFileName as its only argument.
// False, and nothing started, when that is no executable file.
bool startMudProgram(const QString& programFolder, const QString& caption,
                     const QString& logFileName);

}  // namespace kesh
