#pragma once
/**
 * @file event_pump.h
 * Lets the window handle its events every few milliseconds during a long loop on the
 * window thread, instead of after every row.
 */

#include <QCoreApplication>
#include <QElapsedTimer>

namespace brevolt {

/** Call pump() once per loop turn; it processes events at most every intervalMs. */
class EventPump {
 public:
  explicit EventPump(int intervalMs = 10) : m_intervalMs(intervalMs) { m_timer.start(); }

  void pump() {
    if (m_timer.elapsed() < m_intervalMs) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_timer.restart();
  }

 private:
  QElapsedTimer m_timer;
  int m_intervalMs;
};

}  // namespace brevolt
