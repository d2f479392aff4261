// Pacing over QTimer: one precise single-shot timer per paced action, started only
// when a request comes within a period of the last action.
#include "pace.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "queue.h"

int FramePeriodMs(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    const double hz = screen ? screen->refreshRate() : 0.0;
    if (!(hz > 0.0)) return 17;
    return std::clamp(int(std::ceil(1000.0 / hz)), 4, 42);
}

PACER::PACER(std::function<void()> act, QObject* parent, POSTS how)
    : QObject(parent), action(std::move(act)), posts(how) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { Act(); });
}

PACER::~PACER() {
    if (posts == POSTS_WAIT && timer.isActive()) QueueWakeDueBy({});  // its wake-up will not come
}

void PACER::Request(int period_ms) {
    if (timer.isActive()) return;  // the one due then will find this request's state
    const qint64 period_ns = qint64(period_ms) * 1000000;
    const qint64 since = last.isValid() ? last.nsecsElapsed() : period_ns;
    if (since >= period_ns) {
        Act();
        return;
    }
    const int wait_ms = int((period_ns - since + 999999) / 1000000);
    timer.start(wait_ms);
    if (posts == POSTS_WAIT) QueueWakeDueBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));
}

void PACER::Act() {
    if (posts == POSTS_WAIT) QueueWakeDueBy({});  // awake now: posts wake it again until the next is due
    last.start();
    action();
}
