// The main() of every window test program: no display needed, and a
// settings folder of this run, never the user's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  // Test discovery runs this program at build time, display or not.
  // Tests that ask for the X server skip themselves when there is none.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
      (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The settings file of this run, never the user's.
  std::string config =
      (std::filesystem::temp_directory_path() / "kesh-window-config-XXXXXX").string();
  if (::mkdtemp(config.data()) == nullptr) return 1;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return result;
}
