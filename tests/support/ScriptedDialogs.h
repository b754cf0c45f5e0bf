// SPDX-License-Identifier: MIT
#pragma once

// The program's dialogs answered by the test instead of a user: every save
// dialog by saveAnswer (cancelled when there is none), every warning by
// onWarning (dropped when there is none). Nothing is ever shown.

#include "ui/Dialogs.h"

#include <functional>

namespace mff::test {

class ScriptedDialogs : public Dialogs
{
public:
    std::optional<std::string> chooseSaveFile(QFileDialog& dialog) override
    {
        return saveAnswer ? saveAnswer(dialog) : std::nullopt;
    }
    void showWarning(const QString& title, const QString& text) override
    {
        if (onWarning)
            onWarning(title, text);
    }

    // Sees the dialog as the program set it up, and gives the file chosen.
    std::function<std::optional<std::string>(QFileDialog& dialog)> saveAnswer;
    std::function<void(const QString& title, const QString& text)> onWarning;
};

} // namespace mff::test
