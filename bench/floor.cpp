// The floor under the window process's cost: a minimal Qt Widgets window the size of
// vantro's default frame (220 x 400, a menu bar of two menus over a client) that at
// each tick fills its client and does nothing else. bench/floor.sh measures it as
// bench/paint_ab.sh measures vantro, so their figures read against each other.
//   floor INTERVAL_MS [timer|worker]
// timer: a precise timer on the window thread asks for the repaint (the least any
// window that repaints at that pace costs); worker: a thread of its own sleeps the
// interval and posts to the window thread, which then asks for it, as vantro's sampler
// wakes its window.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

class Client : public QWidget {
public:
    explicit Client(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Base));
    }
    void customEvent(QEvent*) override { update(); }  // the worker's tick
};

}  // namespace

int main(int argc, char** argv) {
    const int interval = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool worker = argc > 2 && std::strcmp(argv[2], "worker") == 0;
    if (interval <= 0 || (argc > 2 && !worker && std::strcmp(argv[2], "timer") != 0)) {
        std::fprintf(stderr, "usage: floor INTERVAL_MS [timer|worker]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.menuBar()->addMenu(QStringLiteral("&Options"))->addAction(QStringLiteral("&Interval"));
    frame.menuBar()->addMenu(QStringLiteral("&Exit"))->addAction(QStringLiteral("&Exit Program"), &app,
                                                                   &QApplication::quit);
    auto* client = new Client(&frame);
    frame.setCentralWidget(client);
    frame.resize(220, 400);
    frame.show();

    QTimer timer;
    std::atomic<bool> running{true};
    std::thread ticks;
    if (worker) {
        ticks = std::thread([&] {
            while (running.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(interval));
                QCoreApplication::postEvent(client, new QEvent(QEvent::User));
            }
        });
    } else {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, client, [client] { client->update(); });
        timer.start(interval);
    }
    const int status = app.exec();
    running = false;
    if (ticks.joinable()) ticks.join();
    return status;
}
