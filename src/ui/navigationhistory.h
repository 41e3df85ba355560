#pragma once

#include "screen.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

// The one navigation history of the client: screens opened on top of each
// other, replaced, or closed; dialogs are entries too. The history owns its
// screens: an entry that leaves it ends at once and is deleted (see
// Screen::discard). A QML StackView mirrors it (see StackMirror).
class NavigationHistory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    Q_PROPERTY(int depth READ depth NOTIFY changed)
    Q_PROPERTY(Screen *top READ top NOTIFY changed)

public:
    explicit NavigationHistory(QObject *parent = nullptr);
    ~NavigationHistory() override;

    // Opens `screen` on top; the entries beneath keep their state.
    void push(std::unique_ptr<Screen> screen);
    // Puts `screen` in the place of the top entry, which is deleted.
    void replace(std::unique_ptr<Screen> screen);
    // Puts `screen` in the place of every entry, which are all deleted: the
    // history starts again with it.
    void replaceAll(std::unique_ptr<Screen> screen);
    // Closes the top entry. False when it is the only one left (the window
    // never shows an empty history).
    Q_INVOKABLE bool pop();
    // Closes `entry` if it is the top entry (a screen or dialog closing itself,
    // which may have been replaced meanwhile).
    Q_INVOKABLE bool popIfTop(Screen *entry);
    // Closes every entry and deletes at once all screens, also those that left
    // earlier and wait for the next turn of the event loop to go: after this
    // no screen holds on to the services (used when the client ends).
    void clear();

    int depth() const { return int(m_entries.size()); }
    Screen *top() const;
    Screen *at(int index) const;

signals:
    void entryAdded(Screen *entry);
    // Emitted before the entry ends, so that the mirror can let go of its view.
    void entryRemoved(Screen *entry);
    void changed();

private:
    void add(std::unique_ptr<Screen> screen);
    void removeTop();

    std::vector<std::unique_ptr<Screen>> m_entries;
    // Entries that have left and are deleted at the next turn of the event loop.
    QList<QPointer<Screen>> m_leaving;
};
