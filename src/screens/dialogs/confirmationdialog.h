#pragma once

#include "ui/screen.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

// A question with two answers, as an entry of the navigation history above
// the screen that asked it: "Cancel" (or a click outside the dialog, or
// Escape) closes it and nothing else happens; the confirming button runs the
// asker's action, which closes the dialog or puts a screen in its place.
class ConfirmationDialog : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through the navigation history")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)

public:
    struct Texts
    {
        QString title;
        QString message;
        QString cancelText;
        QString confirmText;
    };
    // Runs on the confirming button while the dialog is shown; the dialog
    // stays open until the action closes or replaces it.
    using Action = std::function<void(ConfirmationDialog &dialog)>;

    ConfirmationDialog(AppContext &context, Texts texts, Action onConfirm);

    // Opens a dialog on top of the navigation history.
    static ConfirmationDialog *open(AppContext &context, Texts texts, Action onConfirm);

    QUrl viewUrl() const override;

    QString title() const { return m_texts.title; }
    QString message() const { return m_texts.message; }
    QString cancelText() const { return m_texts.cancelText; }
    QString confirmText() const { return m_texts.confirmText; }

    Q_INVOKABLE void cancel();
    Q_INVOKABLE void confirm();

    // What an action does with the dialog; both do nothing once the dialog
    // has left the top of the history.
    void close();
    void replaceWith(std::unique_ptr<Screen> screen);
    // Puts `screen` in the place of the dialog and of every screen beneath it.
    void replaceHistoryWith(std::unique_ptr<Screen> screen);

    // Runs `then` with the session store once it is loaded, unless the
    // dialog has gone by then.
    using Screen::withSession;
    using Screen::context;

private:
    bool isTop() const;

    const Texts m_texts;
    const Action m_onConfirm;
};
