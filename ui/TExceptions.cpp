// SPDX-License-Identifier: MIT
#include "ui/TExceptions.h"

#include "ui/Dialogs.h"

#include <exception>

namespace mff {

namespace {

// The box's line break: line feed, then carriage return.
const QString kBreak = QStringLiteral("\n\r");

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Each nested delivery (a handler pumping events) has its own guard, so
    // an error is caught by the innermost one and the outer handler goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException(receiver);
    }
    return false;
}

void Application::reportCurrentException(QObject* receiver)
{
    std::string message = "Unknown error";
    try {
        throw;
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
    }
    if (Application* app = instance())
        app->handleEscaped(receiver, message);
    else
        qCritical("Unhandled error: %s", message.c_str());
}

void Application::handleEscaped(QObject* receiver, const std::string& message)
{
    try {
        if (m_hook)
            m_hook->ExceptionHook(receiver, message);
        else
            PlatformDialogs().showWarning(applicationName(),
                                          QString::fromUtf8(message.data(), qsizetype(message.size())));
    } catch (...) {
        // The hook itself failed (no memory for a log row, say): nothing is
        // left to report it to, and the loop must keep running.
    }
}

TExceptions::TExceptions(Dialogs& dialogs, QObject* owner)
    : QObject(owner), m_dialogs(dialogs), m_terminate([] { QCoreApplication::quit(); })
{
    setActivation(true);
}

TExceptions::~TExceptions()
{
    if (Application* app = Application::instance(); app && app->exceptionHook() == this)
        app->setExceptionHook(nullptr);
}

void TExceptions::setActivation(bool active)
{
    m_activation = active;
    if (Application* app = Application::instance())
        app->setExceptionHook(active ? this : nullptr);
}

QString TExceptions::messageText(const std::string& message)
{
    return QStringLiteral("ATTENTION !!!") + kBreak + kBreak +
           QString::fromUtf8(message.data(), qsizetype(message.size())) + kBreak + kBreak +
           QStringLiteral("Veuillez contacter votre administrateur informatique.");
}

void TExceptions::ExceptionHook(QObject* /*sender*/, const std::string& message)
{
    if (m_onException)
        m_onException(this, message);
    if (m_afficheMessage)
        m_dialogs.showWarning(QCoreApplication::applicationName(), messageText(message));
    if (m_termineSiErreur && m_terminate)
        m_terminate();
}

} // namespace mff
