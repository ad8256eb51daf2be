#pragma once

// What the NTP tests share: a fake platform whose virtual clock drives the
// loopback responders, and a fake error page that records what it was asked.

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimeZone>
#include <QTimer>
#include <QUdpSocket>
#include <memory>
#include <vector>

#include "ClockSync.h"
#include "FakePlatform.h"
#include "SntpResponder.h"

namespace zetrin::testing {

class FakeNtpErrorPage : public scheduler::NtpErrorPage {
 public:
  void ShowPage(const QString& text, int height_twips, bool with_button) override {
    ++shown;
    last_text = text;
    last_height = height_twips;
    last_with_button = with_button;
    visible = true;
    if (on_show) on_show();
  }
  void HidePage() override {
    ++hidden;
    visible = false;
  }
  int shown = 0;
  int hidden = 0;
  bool visible = false;
  QString last_text;
  int last_height = 0;
  bool last_with_button = false;
  std::function<void()> on_show;
};

// A fake platform whose each virtual step lets due replies go out. A real pause
// per step can be asked for where a real thread (the resolver) must get a turn.
class NtpHarness {
 public:
  NtpHarness() {
    platform.clock.on_advance = [this] {
      for (SntpResponder* r : responders_) r->SendDue();
      if (real_pause_ms > 0) {
        QEventLoop loop;
        QTimer::singleShot(real_pause_ms, &loop, &QEventLoop::quit);
        loop.exec();
      }
      if (on_step) on_step();
    };
  }

  // A responder on address, on the server port all servers share (the first one
  // made picks a free port).
  SntpResponder& AddServer(const QHostAddress& address) {
    auto r = std::make_unique<SntpResponder>(address, server_port_,
                                             [this] { return platform.clock.MonotonicMs(); });
    if (server_port_ == 0) server_port_ = r->Port();
    platform.ntp.server = server_port_;
    responders_.push_back(r.get());
    owned_.push_back(std::move(r));
    return *owned_.back();
  }

  std::int64_t Mono() { return platform.clock.MonotonicMs(); }

  FakePlatform platform;
  FakeNtpErrorPage page;
  int real_pause_ms = 0;
  std::function<void()> on_step;

 private:
  quint16 server_port_ = 0;
  std::vector<SntpResponder*> responders_;
  std::vector<std::unique_ptr<SntpResponder>> owned_;
};

inline const QHostAddress kLoopback1{QStringLiteral("127.0.0.1")};
inline const QHostAddress kLoopback2{QStringLiteral("127.0.0.2")};

inline QByteArray SecondsBytes(std::uint8_t b40, std::uint8_t b41, std::uint8_t b42, std::uint8_t b43,
                               std::uint8_t fraction_fill = 0) {
  return SntpResponder::AnswerBytes((std::uint32_t{b40} << 24) | (std::uint32_t{b41} << 16) |
                                        (std::uint32_t{b42} << 8) | b43,
                                    fraction_fill);
}

// A 48-byte answer for a moment of local time (Asia/Tokyo in the tests).
inline QByteArray AnswerAtLocal(const QDate& date, const QTime& time) {
  return SntpResponder::AnswerBytes(SntpResponder::NtpSeconds(QDateTime(date, time).toUTC()));
}

// A local port free right now, for tests that need the same port twice.
inline quint16 FreeLocalPort() {
  QUdpSocket s;
  s.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
  return s.localPort();
}

}  // namespace zetrin::testing
