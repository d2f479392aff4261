// Pacing over QTimer: one precise single-shot timer per paced action, started only
// when a request comes within a period of the last action.
#include "pace.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

int FramePeriodMs(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    const double hz = screen ? screen->refreshRate() : 0.0;
    if (!(hz > 0.0)) return 17;
    return std::clamp(int(std::ceil(1000.0 / hz)), 4, 42);
}

PACER::PACER(std::function<void()> act, QObject* parent) : QObject(parent), action(std::move(act)) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { Act(); });
}

void PACER::Request(int period_ms) {
    if (timer.isActive()) return;  // the one due then will find this request's state
    const qint64 period_ns = qint64(period_ms) * 1000000;
    const qint64 since = last.isValid() ? last.nsecsElapsed() : period_ns;
    if (since >= period_ns) {
        Act();
        return;
    }
    timer.start(int((period_ns - since + 999999) / 1000000));
}

void PACER::Act() {
    last.start();
    action();
}
