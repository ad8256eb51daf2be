#pragma once

// Whole files as bytes, for tests that compare what is on disk to the byte.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zetrin::testing {

// Empty when the file cannot be read.
inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Fails the test when the bytes do not all reach the file.
inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace zetrin::testing
