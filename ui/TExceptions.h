// SPDX-License-Identifier: MIT
#pragma once

// What happens to an error that escapes an event handler. Qt has no
// application-wide error event, so the application object catches what
// escapes each delivered event and hands it to the one installed hook,
// TExceptions; without a hook it shows the platform's own error box.

#include <QApplication>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace mff {

class Dialogs;
class TExceptions;

class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The application's unhandled-error event; nullptr restores the error box.
    void setExceptionHook(TExceptions* hook) { m_hook = hook; }
    TExceptions* exceptionHook() const { return m_hook; }

    // The running application, or nullptr when it is a plain QApplication.
    static Application* instance();

    // For a handler that caught an error itself (see GuardedHandler.h):
    // called inside its catch block, hands the error being handled on as if
    // it had escaped receiver's event handler. Without an mff::Application
    // it is only printed.
    static void reportCurrentException(QObject* receiver);

private:
    void handleEscaped(QObject* receiver, const std::string& message);

    TExceptions* m_hook = nullptr;
};

// The hook component of the main window (Exceptions1). Installing it needs
// the application to be an mff::Application; otherwise it stays inert.
class TExceptions : public QObject
{
    Q_OBJECT

public:
    using TOnExceptionQbx = std::function<void(TExceptions* sender, const std::string& info)>;

    // Defaults: Activation on (the hook is installed), TermineSiErreur off,
    // AfficheMessage on, no OnException. The box is shown through dialogs.
    explicit TExceptions(Dialogs& dialogs, QObject* owner = nullptr);
    ~TExceptions() override;

    bool Activation() const { return m_activation; }
    void setActivation(bool active);
    bool TermineSiErreur() const { return m_termineSiErreur; }
    void setTermineSiErreur(bool terminate) { m_termineSiErreur = terminate; }
    bool AfficheMessage() const { return m_afficheMessage; }
    void setAfficheMessage(bool show) { m_afficheMessage = show; }
    const TOnExceptionQbx& OnException() const { return m_onException; }
    void setOnException(TOnExceptionQbx handler) { m_onException = std::move(handler); }

    // Called by the application for each escaped error; sender is the object
    // that was handling the event.
    void ExceptionHook(QObject* sender, const std::string& message);

    // The box's text for an error message.
    static QString messageText(const std::string& message);

    // Seam: how the program is asked to end.
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

private:
    bool m_activation = true;
    bool m_termineSiErreur = false;
    bool m_afficheMessage = true;
    TOnExceptionQbx m_onException;
    Dialogs& m_dialogs;
    std::function<void()> m_terminate;
};

} // namespace mff
