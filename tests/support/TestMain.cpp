// A QApplication for every test binary, on the offscreen platform unless told otherwise,
// so widget and event-loop code runs without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  // Times in tests are Japanese office times; a fixed zone keeps them stable.
  setenv("TZ", "Asia/Tokyo", 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
