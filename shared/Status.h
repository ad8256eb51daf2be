#pragma once

#include <QString>

namespace zetrin {

// The one error contract between layers: a flag and a text for the operator.
// The layer that talks to the operator decides whether and how to show it.
struct Status {
  bool ok = true;
  QString error;

  static Status Ok() { return {}; }
  static Status Fail(QString text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

}  // namespace zetrin
