#include "mainwindow.h"

#include <QEvent>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <utility>

MainWindow::MainWindow(QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    // The window is used unchecked here and in showAtStart(), so it must not be null; the later
    // calls tolerate a window that has since been deleted.
    m_window->installEventFilter(this);
}

void MainWindow::showAtStart()
{
    m_window->resize(startSize);
    m_window->setMinimumSize(startSize);
    m_window->setMaximumSize(QSize(unlimited, unlimited));
    // Resizable, but without a maximise button.
    m_window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowCloseButtonHint);
    m_window->setTitle(QStringLiteral("TavrinVPN"));
    m_window->setWindowStates(Qt::WindowNoState);
    show();
}

void MainWindow::show()
{
    if (!m_window)
        return;
    // Only the minimised bit is cleared, so other state bits survive.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void MainWindow::hide()
{
    if (m_window)
        m_window->hide();
}

void MainWindow::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void MainWindow::destroy()
{
    if (!m_window)
        return;
    // Must come before close(): with prevent-close on and the filter installed, close() would
    // merely emit closeRequested().
    m_preventClose = false;
    m_window->removeEventFilter(this);
    m_window->close();
    m_window->destroy();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        // ignore() refuses the close, and returning true keeps the event from reaching the window
        // itself.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MainWindow::afterFirstFrame(QObject *context, std::function<void()> work)
{
    PendingWork pending{context, std::move(work)};
    if (m_firstFrameShown) {
        runSoon(std::move(pending));
        return;
    }
    m_afterFirstFrame.push_back(std::move(pending));
    if (m_waitingForFirstFrame)
        return;
    m_waitingForFirstFrame = true;
    // Swapped on the render thread under some render loops: queued to this one.
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(m_window.data()))
        connect(quickWindow, &QQuickWindow::frameSwapped, this, &MainWindow::firstFrameShown,
                Qt::SingleShotConnection);
    QTimer::singleShot(firstFrameLimitMs, this, &MainWindow::firstFrameShown);
}

void MainWindow::firstFrameShown()
{
    if (m_firstFrameShown)
        return;
    m_firstFrameShown = true;
    for (PendingWork &pending : std::exchange(m_afterFirstFrame, {}))
        runSoon(std::move(pending));
}

void MainWindow::runSoon(PendingWork pending)
{
    if (!pending.context)
        return;
    QTimer::singleShot(0, pending.context, std::move(pending.work));
}
