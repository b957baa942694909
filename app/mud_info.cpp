#include "app/mud_info.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>

namespace kesh {

QStringList findMudPrograms(const QString& folder) {
  // Hidden and system entries and sub-folders are listed like files. The
  // pattern is matched case-sensitively: the program is started as
  // "<caption>.mud", so "Foo.MUD" could never be started from its item.
  const QStringList names =
      QDir(folder).entryList({QStringLiteral("*.mud")},
                             QDir::AllEntries | QDir::Hidden | QDir::System |
                                 QDir::NoDotAndDotDot | QDir::CaseSensitive,
                             QDir::Unsorted);
  QStringList captions;
  for (const QString& name : names) {
    const QString caption = name.left(name.indexOf(QLatin1Char('.')));
    // ".h.mud" would give an empty item that nobody can read and that would
    // start "<folder>/.mud", not the file listed.
    if (!caption.isEmpty()) captions.append(caption);
  }
  return captions;
}

void buildMudMenu(QMenu* mudMenu, const QString& programFolder,
                  std::function<void(const QString& caption)> onChosen) {
  for (const QString& caption : findMudPrograms(programFolder)) {
    QAction* item = mudMenu->addAction(caption);
    // The menu reads a '&' in the text as the hot-key mark; the data keeps
    // the caption that names the file, whatever becomes of the text.
    item->setData(caption);
    QObject::connect(item, &QAction::triggered, mudMenu, [item, onChosen] {
      if (onChosen) onChosen(item->data().toString());
    });
  }
}

bool startMudProgram(const QString& programFolder, const QString& caption,
                     const QString& logFileName) {
  const QString program =
      programFolder + QLatin1Char('/') + caption + QStringLiteral(".mud");
  const QFileInfo info(program);
  // A sub-folder named "*.mud", a missing or non-executable file: nothing to
  // start, and nothing is reported.
  if (!info.isFile() || !info.isExecutable()) return false;
  // Earlier versions joined both paths into one command line for the
  // system's command runner. Here they go as separate arguments and no shell
  // sees them, so no character of either path (blanks, quotes, ';', "$(...)")
  // can run anything else, and no line length limits them.
  return QProcess::startDetached(program, {logFileName});
}

}  // namespace kesh
