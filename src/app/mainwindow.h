#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWindow>

#include <functional>
#include <vector>

// The window manager facility of the client's single window: start geometry,
// show, hide, destroy, and the close request delivered as a notification
// instead of closing while prevent-close is on.
class MainWindow : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize startSize{650, 950};
    // Qt's largest window size, which stands for "no maximum size".
    static constexpr int unlimited = (1 << 24) - 1;

    explicit MainWindow(QWindow *window, QObject *parent = nullptr);

    QWindow *window() const { return m_window; }

    // Size and minimum size 650 x 950, no maximum size, not maximisable, title
    // "TavrinVPN"; then shown in its normal state, active and focused.
    void showAtStart();

    // Restores a minimised window, shows it and brings it to the front.
    void show();
    void hide();
    // Minimised rather than hidden: used where no tray can bring it back.
    void minimize();
    // Closes the window for good (the exit path).
    void destroy();

    void setPreventClose(bool on) { m_preventClose = on; }

    // Runs `work` once the window has shown its first frame, each piece of
    // work in an event-loop turn of its own and in the order asked, so that
    // what the first frame does not need waits behind it; work asked after
    // the first frame runs at the next turn. A window that shows no frame
    // within `firstFrameLimitMs` of the first request (one that cannot be
    // drawn, or is not exposed) does not hold the work back longer. Dropped
    // when `context` is gone.
    void afterFirstFrame(QObject *context, std::function<void()> work);
    bool hasShownFirstFrame() const { return m_firstFrameShown; }
    static constexpr int firstFrameLimitMs = 1000;

signals:
    // The user asked to close the window while prevent-close was on.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PendingWork
    {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    void firstFrameShown();
    void runSoon(PendingWork pending);

    QPointer<QWindow> m_window;
    bool m_preventClose = false;
    bool m_firstFrameShown = false;
    bool m_waitingForFirstFrame = false;
    std::vector<PendingWork> m_afterFirstFrame;
};
