#pragma once

#include "httpresponses.h"

#include <QString>

// The page on which Google or Apple asks which of its accounts signs in and
// whether to go on: one radio button per account (the first checked) and two
// submit buttons named "decision", whose value is their visible text. The
// form posts the request's own values along in hidden fields.
struct AccountChoicePage
{
    QString title;
    QString question; // the text above the accounts
    QString action;   // where the form posts
    FormFields requestFields;
    FormFields accounts; // value of the radio button ("account"), text beside it
    QString acceptText;
    QString refuseText;

    QHttpServerResponse response() const;
};
