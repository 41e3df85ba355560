#pragma once

#include "ui/screen.h"

#include <memory>

// Makes the screen of a kind (any but a dialog), opened with `argument`, for the
// navigation history.
std::unique_ptr<Screen> createScreen(AppContext &context, Screen::Kind kind, const QVariant &argument = {});
