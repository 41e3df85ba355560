/*
 * Shows a question as the top entry of the navigation history and hands the dialog to the asker's
 * action on confirmation. open() gives the history ownership, and the replacing methods check
 * isTop() first, so a late call cannot replace a screen that has since taken the top.
 */
#include "confirmationdialog.h"

#include "app/appcontext.h"
#include "ui/navigationhistory.h"

ConfirmationDialog::ConfirmationDialog(AppContext &context, Texts texts, Action onConfirm)
    : Screen(Kind::Dialog, context)
    , m_texts(std::move(texts))
    , m_onConfirm(std::move(onConfirm))
{
}

ConfirmationDialog *ConfirmationDialog::open(AppContext &context, Texts texts, Action onConfirm)
{
    auto dialog = std::make_unique<ConfirmationDialog>(context, std::move(texts), std::move(onConfirm));
    // Taken before the move empties the unique_ptr; the caller gets a pointer it does not own.
    ConfirmationDialog *opened = dialog.get();
    context.navigation()->push(std::move(dialog));
    return opened;
}

QUrl ConfirmationDialog::viewUrl() const
{
    return QUrl(QStringLiteral("qrc:/TavrinVPN/ConfirmationDialogView.qml"));
}

void ConfirmationDialog::cancel()
{
    close();
}

// An empty action is skipped too, since calling an empty std::function throws.
void ConfirmationDialog::confirm()
{
    // A press that arrives after the dialog was closed or covered does nothing.
    if (isTop() && m_onConfirm)
        m_onConfirm(*this);
}

void ConfirmationDialog::close()
{
    context().navigation()->popIfTop(this);
}

void ConfirmationDialog::replaceWith(std::unique_ptr<Screen> screen)
{
    if (isTop())
        context().navigation()->replace(std::move(screen));
}

void ConfirmationDialog::replaceHistoryWith(std::unique_ptr<Screen> screen)
{
    if (isTop())
        context().navigation()->replaceAll(std::move(screen));
}

bool ConfirmationDialog::isTop() const
{
    return isActive() && context().navigation()->top() == this;
}
