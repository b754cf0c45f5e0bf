// SPDX-License-Identifier: MIT
#pragma once

// Qt cannot unwind an error through its signal and slot machinery: a slot
// that throws while a signal calls it leaves Qt in an undefined state. The
// window therefore connects each handler through guarded(), which runs it
// inside its own try block and hands anything it throws to the
// application's exception hook, exactly as an error escaping an event
// handler would be.
//
//   connect(button, &QPushButton::clicked, this, guarded(this, &TForm1::SpeedButton1Click));
//   connect(view, &QWidget::customContextMenuRequested, this, guarded(this, [this](const QPoint& at) { ... }));
//
// The wrapper takes exactly the handler's own parameters, so Qt matches it
// against the signal as it would match the handler itself.

#include "ui/TExceptions.h"

#include <QObject>
#include <utility>

namespace mff {

namespace detail {

template <class Context, class Call, class... Args> auto guardedCall(Context* context, Call call)
{
    return [context, call = std::move(call)](Args... args) {
        try {
            call(std::forward<Args>(args)...);
        } catch (...) {
            Application::reportCurrentException(context);
        }
    };
}

template <class Context, class Functor, class Result, class Class, class... Args>
auto guardedFunctor(Context* context, Functor functor, Result (Class::*)(Args...) const)
{
    return guardedCall<Context, Functor, Args...>(context, std::move(functor));
}

} // namespace detail

// A member function of the object (or of one of its bases).
template <class Object, class Base, class Result, class... Args>
auto guarded(Object* object, Result (Base::*handler)(Args...))
{
    auto call = [object, handler](Args... args) { (object->*handler)(std::forward<Args>(args)...); };
    return detail::guardedCall<Object, decltype(call), Args...>(object, std::move(call));
}

// A lambda (or any functor with one, non-template call operator); context
// is the object reported as the one that was handling the signal.
template <class Functor> auto guarded(QObject* context, Functor functor)
{
    return detail::guardedFunctor(context, std::move(functor), &Functor::operator());
}

} // namespace mff
