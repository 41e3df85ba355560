/*
 * Assembles the form's HTML from the struct's fields, escaping the texts it inserts itself, and
 * has htmlPage() wrap it; without accounts the form simply has no radio buttons.
 */
#include "accountchoicepage.h"

QHttpServerResponse AccountChoicePage::response() const
{
    QString accountChoices;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const auto &[value, label] = accounts.at(i);
        accountChoices += QStringLiteral("<p><label><input type=\"radio\" name=\"account\" value=\"%1\"%2> %3</label></p>\n")
                              .arg(value.toHtmlEscaped(), i == 0 ? QStringLiteral(" checked") : QString(),
                                   label.toHtmlEscaped());
    }
    const auto button = [](const QString &text) {
        return QStringLiteral("<button type=\"submit\" name=\"decision\" value=\"%1\">%1</button>\n").arg(text.toHtmlEscaped());
    };
    // A single arg() call with all values fills the placeholders in one pass, so a "%2" within a
    // title or label stays plain text.
    const QString body = QStringLiteral("<h1>%1</h1>\n<form method=\"post\" action=\"%2\">\n<p>%3</p>\n%4%5%6%7</form>\n")
                             .arg(title.toHtmlEscaped(), action.toHtmlEscaped(), question.toHtmlEscaped(), accountChoices,
                                  hiddenInputs(requestFields), button(acceptText), button(refuseText));
    return htmlPage(title, body);
}
