// Errors raised by the controls, and where they go when they reach an event
// handler: Qt must not see an exception leave an event, so the controls catch
// it at that border and hand it to one application-wide handler.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>

// An operation that the control's current settings do not allow.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TControlErrorHandler = std::function<void(const std::exception &error)>;

// Replaces the handler; an empty one restores the default, which writes the
// error text to the debug output. Answers the previous handler.
TControlErrorHandler SetControlErrorHandler(TControlErrorHandler handler);
void HandleControlError(const std::exception &error);

// Runs `work` and hands any error it raises to the handler.
template <class Work>
void RunGuarded(Work &&work)
{
    try {
        work();
    } catch (const std::exception &error) {
        HandleControlError(error);
    }
}
