// One QApplication for a whole test program, made before the first test and
// gone before main returns (Qt's own statics must outlive it). Widget tests
// run on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace kesh::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[10] = "kesh-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registers the environment; use once per test program at namespace scope:
//   [[maybe_unused]] const auto* const kQt = kesh::testing::addQtEnvironment();
inline ::testing::Environment* addQtEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}

}  // namespace kesh::testing
