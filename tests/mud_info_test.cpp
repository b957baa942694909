// The MUD Info menu: which entries of the program folder become items, what
// an item starts, and that the paths reach the program untouched.
#include "app/mud_info.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "support/qt_environment.h"

// Failure messages show text, not UTF-16 code units.
static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kesh {
namespace {

[[maybe_unused]] const auto* const kQt = testing::addQtEnvironment();

// Writes "<argument count>\n<argument>\n..." beside itself, complete or not
// at all, so a reader never sees half of it.
constexpr char kRecorderScript[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/args.out\"\n"
    "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
    " > \"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner |
                                           QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup;

class MudInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.isValid()); }

  QString makeFolder(const QString& name) const {
    const QString path = root_.filePath(name);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
  }

  static void writeFile(const QString& path, const QByteArray& bytes,
                        bool executable = false) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable) {
      ASSERT_TRUE(file.setPermissions(kExecutable));
    }
  }

  // What the recorder script in folder wrote, once it has written it.
  static QString waitForRecord(const QString& folder) {
    const QString out = folder + "/args.out";
    if (!QTest::qWaitFor([&] { return QFile::exists(out); }, 5000)) return {};
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  QTemporaryDir root_;
};

TEST_F(MudInfoTest, FindListsMudEntriesByCaptionInListingOrder) {
  const QString folder = makeFolder("bin");
  writeFile(folder + "/Alpha.mud", "");
  writeFile(folder + "/Beta.mud", "");
  writeFile(folder + "/x.y.mud", "");
  makeFolder("bin/tools.mud");
  writeFile(folder + "/.h.mud", "");  // no name before the first '.'
  writeFile(folder + "/notes.txt", "");
  writeFile(folder + "/Gamma.MUD", "");  // could not be started as Gamma.mud
  writeFile(folder + "/old.mud.bak", "");

  // The order is the directory's own, whatever it is: no sorting.
  QStringList inListingOrder;
  for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".mud") && name[0] != '.') {
      inListingOrder.append(QString::fromStdString(name.substr(0, name.find('.'))));
    }
  }
  const QStringList found = findMudPrograms(folder);
  EXPECT_EQ(found, inListingOrder);

  QStringList sorted = found;
  sorted.sort();
  EXPECT_EQ(sorted, QStringList({"Alpha", "Beta", "tools", "x"}));

  EXPECT_TRUE(findMudPrograms(makeFolder("empty")).isEmpty());
  EXPECT_TRUE(findMudPrograms(root_.filePath("missing")).isEmpty());
}

TEST_F(MudInfoTest, MenuItemsKeepTheirCaptionAmpersandIncluded) {
  const QString folder = makeFolder("bin");
  writeFile(folder + "/Alpha.mud", "");
  writeFile(folder + "/R&D.mud", "");
  writeFile(folder + "/x.y.mud", "");

  QMenu menu;
  QStringList chosen;
  buildMudMenu(&menu, folder, [&](const QString& caption) { chosen.append(caption); });

  QStringList texts;
  for (QAction* item : menu.actions()) texts.append(item->text());
  EXPECT_EQ(texts, findMudPrograms(folder));

  for (QAction* item : menu.actions()) item->trigger();
  EXPECT_EQ(chosen, texts);

  // "R&D" is shown as R, D underlined: its hot key is D.
  QAction* rnd = menu.actions().at(texts.indexOf("R&D"));
  EXPECT_EQ(QKeySequence::mnemonic(rnd->text()), QKeySequence(Qt::ALT | Qt::Key_D));
}

TEST_F(MudInfoTest, ChosenItemGetsTheLogPathAsItsOneArgument) {
  // Both paths hold what a shell would act on; a shell that saw them would
  // leave a "pwned" file in the working folder (or stop at the quotes).
  const QString hostile = QStringLiteral("it's \"odd\"; $(touch pwned) `touch pwned` &");
  const QString folder = makeFolder("programs " + hostile);
  writeFile(folder + "/R&D.mud", kRecorderScript, true);
  const QString logFolder = makeFolder("logs " + hostile);
  const QString logFileName = logFolder + "/session " + hostile + ".log";
  writeFile(logFileName, "log\r\n");

  const QString oldCurrent = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root_.path()));

  QMenu menu;
  bool started = false;
  buildMudMenu(&menu, folder, [&](const QString& caption) {
    started = startMudProgram(folder, caption, logFileName);
  });
  ASSERT_EQ(menu.actions().size(), 1);
  menu.actions().first()->trigger();
  EXPECT_TRUE(started);
  const QString record = waitForRecord(folder);
  QDir::setCurrent(oldCurrent);

  EXPECT_EQ(record, "1\n" + logFileName + "\n");
  QDirIterator all(root_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                   QDirIterator::Subdirectories);
  while (all.hasNext()) EXPECT_NE(all.next().section('/', -1), "pwned");
}

TEST_F(MudInfoTest, StartsNothingWithoutAnExecutableFile) {
  const QString folder = makeFolder("bin");
  makeFolder("bin/tools.mud");
  writeFile(folder + "/Plain.mud", kRecorderScript, false);
  writeFile(folder + "/x.y.mud", kRecorderScript, true);

  // tools: a folder; Plain: not executable; x: the item of x.y.mud starts
  // x.mud, which is not there; Missing: no such entry at all.
  for (const char* caption : {"tools", "Plain", "x", "Missing"}) {
    EXPECT_FALSE(startMudProgram(folder, caption, root_.filePath("a.log"))) << caption;
  }
}

}  // namespace
}  // namespace kesh
