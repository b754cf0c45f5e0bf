// SPDX-License-Identifier: MIT
#pragma once

// The program's dialogs answered by the test instead of a user: every save
// dialog by saveAnswer and every folder dialog by folderAnswer (cancelled
// when there is none), every question by yesNoAnswer (Yes when there is
// none; each question is kept in questions), every warning by onWarning
// (dropped when there is none). Nothing is ever shown.

#include "ui/Dialogs.h"

#include <functional>
#include <vector>

namespace mff::test {

class ScriptedDialogs : public Dialogs
{
public:
    std::optional<std::string> chooseSaveFile(QFileDialog& dialog) override
    {
        return saveAnswer ? saveAnswer(dialog) : std::nullopt;
    }
    std::optional<std::string> chooseFolder(QFileDialog& dialog) override
    {
        return folderAnswer ? folderAnswer(dialog) : std::nullopt;
    }
    bool askYesNo(QWidget* /*parent*/, const QString& /*title*/, const QString& text) override
    {
        questions.push_back(text);
        return yesNoAnswer ? yesNoAnswer(text) : true;
    }
    void showWarning(const QString& title, const QString& text) override
    {
        if (onWarning)
            onWarning(title, text);
    }

    // Sees the dialog as the program set it up, and gives the file chosen.
    std::function<std::optional<std::string>(QFileDialog& dialog)> saveAnswer;
    std::function<std::optional<std::string>(QFileDialog& dialog)> folderAnswer;
    std::function<bool(const QString& text)> yesNoAnswer;
    std::vector<QString> questions;
    std::function<void(const QString& title, const QString& text)> onWarning;
};

} // namespace mff::test
