// Inside the platform: what a window shows, held to the screen's pace. A window told
// of a change a thousand times a second repaints and retells it about sixty times.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// The refresh period of the screen `widget` is on, milliseconds: 17 at 60 Hz; 17 where
// the screen names no rate, and kept within 4-42 ms (240-24 Hz).
int FramePeriodMs(const QWidget* widget);

// Carries out its action at most once per period: at once when the last was at least
// a period ago, else once when it will be, all the requests in between folded into
// that one, which then finds the newest state.
class PACER : public QObject {
public:
    enum POSTS { POSTS_WAKE, POSTS_WAIT };
    // POSTS_WAIT: while an action is due, other threads' posts to the queue wait for
    // the wake-up it brings (QueueWakeDueBy), so they are taken just before it shows them.
    explicit PACER(std::function<void()> act, QObject* parent = nullptr, POSTS posts = POSTS_WAKE);
    ~PACER() override;
    void Request(int period_ms);
    bool Pending() const { return timer.isActive(); }

private:
    void Act();
    std::function<void()> action;
    QTimer timer;
    QElapsedTimer last;  // since the last action; invalid before the first
    POSTS posts;
};
