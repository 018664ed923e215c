#pragma once
/**
 * @file event_pump.h
 * Lets the window handle its events every few milliseconds during a long loop on the
 * window thread, instead of after every row.
 */

#include <QCoreApplication>
#include <QElapsedTimer>

namespace brevolt {

/**
 * Call pump() once per loop turn; it processes events at most every intervalMs. Reading
 * the clock costs about as much as writing a short row, so for cheap turns it is read
 * only every turnsPerLook turns (1 for turns that may block, such as a file look-up).
 */
class EventPump {
 public:
  explicit EventPump(int intervalMs = 10, unsigned turnsPerLook = 1)
      : m_intervalMs(intervalMs), m_turnsPerLook(turnsPerLook ? turnsPerLook : 1) {
    m_timer.start();
  }

  void pump() {
    if (++m_turns % m_turnsPerLook != 0 || m_timer.elapsed() < m_intervalMs) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_timer.restart();
  }

 private:
  QElapsedTimer m_timer;
  int m_intervalMs;
  unsigned m_turnsPerLook;
  unsigned m_turns = 0;
};

}  // namespace brevolt
