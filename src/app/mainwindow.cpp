/*
 * Drives the client's one window through a guarded pointer and watches its events through an event
 * filter. While m_preventClose is on, a close event is swallowed and becomes closeRequested();
 * destroy() lifts that block first and then really closes.
 */
#include "mainwindow.h"

#include <QEvent>
#include <QWindow>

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
