/*
 * Keeps the screens in a vector whose last element is the top entry. Everything that comes in goes
 * through add() and everything that goes out through removeTop(), so an entry is announced before
 * it starts and its removal is announced before it is discarded. changed() follows once per
 * finished operation, after the vector has its new contents.
 */
#include "navigationhistory.h"

#include <utility>

NavigationHistory::NavigationHistory(QObject *parent)
    : QObject(parent)
{
}

NavigationHistory::~NavigationHistory()
{
    clear();
}

void NavigationHistory::push(std::unique_ptr<Screen> screen)
{
    add(std::move(screen));
    emit changed();
}

void NavigationHistory::replace(std::unique_ptr<Screen> screen)
{
    if (!m_entries.empty())
        removeTop();
    add(std::move(screen));
    emit changed();
}

void NavigationHistory::replaceAll(std::unique_ptr<Screen> screen)
{
    while (!m_entries.empty())
        removeTop();
    add(std::move(screen));
    emit changed();
}

bool NavigationHistory::pop()
{
    if (m_entries.size() < 2)
        return false;
    removeTop();
    emit changed();
    return true;
}

bool NavigationHistory::popIfTop(Screen *entry)
{
    return entry && entry == top() && pop();
}

Screen *NavigationHistory::top() const
{
    return m_entries.empty() ? nullptr : m_entries.back().get();
}

Screen *NavigationHistory::at(int index) const
{
    return index >= 0 && index < depth() ? m_entries[size_t(index)].get() : nullptr;
}

void NavigationHistory::add(std::unique_ptr<Screen> screen)
{
    // Taken before the move, which leaves `screen` null.
    Screen *entry = screen.get();
    m_entries.push_back(std::move(screen));
    emit entryAdded(entry);
    entry->start();
}

void NavigationHistory::clear()
{
    const bool hadEntries = !m_entries.empty();
    while (!m_entries.empty())
        removeTop();
    // A screen that the event loop has deleted meanwhile reads as null here, and deleting null
    // does nothing.
    for (const QPointer<Screen> &leaving : std::exchange(m_leaving, {}))
        delete leaving.data();
    if (hadEntries)
        emit changed();
}

void NavigationHistory::removeTop()
{
    Screen *entry = m_entries.back().release();
    m_entries.pop_back();
    emit entryRemoved(entry);
    entry->discard();
    // Drops the pointers to screens already deleted, so the list does not grow with every closed
    // entry.
    m_leaving.removeAll(nullptr);
    m_leaving.append(entry);
}
