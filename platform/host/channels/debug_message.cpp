/*
 * Joins a text and an optional argument into one message and hands it to the sink if one is set,
 * otherwise prints it to stderr under the outlet name.
 */
#include "platform/host/channels/orv_channel.h"

#include <cstdio>
#include <string>

ShowDebugMessage::ShowDebugMessage(const char* outletName)
    : outletName(outletName ? outletName : ""), sink(nullptr), sinkContext(nullptr)
{
}

void ShowDebugMessage::operator()(const char* text)
{
    (*this)(text, nullptr);
}

void ShowDebugMessage::operator()(const char* text, const char* arg)
{
    // Called from modules: nothing may escape, not even a failed allocation.
    try {
        std::string message = text ? text : "";
        if (arg) {
            message += arg;
        }
        if (sink) {
            sink(sinkContext, *this, message.c_str());
            return;
        }
        std::fprintf(stderr, "[%s] %s\n", outletName, message.c_str());
    } catch (...) {
        // Prints straight from the caller's pointers, so no string has to be built after an
        // allocation failed.
        std::fprintf(stderr, "[%s] %s%s\n", outletName, text ? text : "", arg ? arg : "");
    }
}

void ShowDebugMessage::SetSink(Sink newSink, void* context)
{
    sink = newSink;
    sinkContext = context;
}
