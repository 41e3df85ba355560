#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QTimer>

// The transient message at the bottom of the window: one message at a time,
// shown for a given time (4 seconds unless told otherwise), replaced by the
// next one, or cleared.
class MessageBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)

public:
    static constexpr int defaultDurationMs = 4000;

    explicit MessageBar(QObject *parent = nullptr);

    QString text() const { return m_text; }
    bool isShown() const { return m_shown; }

    Q_INVOKABLE void show(const QString &text, int durationMs = defaultDurationMs);
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    QTimer m_timer;
};
