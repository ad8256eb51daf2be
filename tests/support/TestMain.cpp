// A QApplication for every test binary, on the offscreen platform unless told otherwise,
// so widget and event-loop code runs without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  // The machines that test may set the clock and power off; with no system bus to
  // reach, not even a mistaken call could get to timedated or logind.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zetrin-tests-have-no-system-bus", 1);
  // Times in tests are Japanese office times; a fixed zone keeps them stable.
  setenv("TZ", "Asia/Tokyo", 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
