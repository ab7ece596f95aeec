#pragma once
// Works a modal dialog of the window while its exec() runs: as soon as the
// dialog of that object name is the active modal widget and shown, the work
// is done on it once (the work closes it or leaves it to the test).

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

class TModalAnswer : public QObject {
public:
    TModalAnswer(const QString& name, std::function<void(QWidget*)> work) : FName(name), FWork(std::move(work))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
        FTimer.start();
    }
    // Whether the work ran.
    bool Done = false;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (Done || !modal || modal->objectName() != FName || !modal->isVisible())
            return;
        Done = true;
        FTimer.stop();
        FWork(modal);
    }
    QString FName;
    std::function<void(QWidget*)> FWork;
    QTimer FTimer;
};
