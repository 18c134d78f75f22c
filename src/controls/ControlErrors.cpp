/*
 * Holds one application-wide error handler and sends each control error to it, or to the debug
 * output while the handler is empty.
 */
#include "ControlErrors.h"

#include <string>
#include <utility>

#include "DebugOutput.h"

namespace {

TControlErrorHandler &CurrentHandler()
{
    // A function-local static, so it exists on first use.
    static TControlErrorHandler handler;
    return handler;
}

}  // namespace

TControlErrorHandler SetControlErrorHandler(TControlErrorHandler handler)
{
    return std::exchange(CurrentHandler(), std::move(handler));
}

void HandleControlError(const std::exception &error)
{
    if (const TControlErrorHandler &handler = CurrentHandler())
        handler(error);
    else
        OutputDebugString(std::string("Control error: ") + error.what());
}
