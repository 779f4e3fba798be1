#include "platform/host/engine.h"

#include "platform/host/host_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
Orv_Engine* currentEngine = nullptr;
// Set while a NoEngineScope lives.
bool noEngine = false;
std::vector<Orv_Engine*>& LiveEngines()
{
    static std::vector<Orv_Engine*> engines;
    return engines;
}
} // namespace

Orv_Engine::Orv_Engine()
{
    LiveEngines().push_back(this);
    debugOutput.SetSink(&Orv_Engine::Deliver, this);
    secondaryDebugOutput.SetSink(&Orv_Engine::Deliver, this);
}

Orv_Engine::~Orv_Engine()
{
    auto& live = LiveEngines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (currentEngine == this) {
        currentEngine = nullptr;
    }
}

Orv_Channel* Orv_Engine::LookupChannel(GUID type, int)
{
    TraceHostCall("LookupChannel", nullptr, type, 0);
    for (const auto& [guid, channel] : shared) {
        if (guid == type) {
            return channel;
        }
    }
    return nullptr;
}

void Orv_Engine::ReservedEngineSlot1() {}

void Orv_Engine::EnlistChannel(Orv_Channel* channel, int)
{
    TraceHostCall("EnlistChannel", channel, GUID_NULL, 0);
    if (channel && !IsEnlisted(channel)) {
        enlisted.push_back(channel);
    }
}

void Orv_Engine::WithdrawChannel(Orv_Channel* channel, int)
{
    TraceHostCall("WithdrawChannel", channel, GUID_NULL, 0);
    ++withdrawals;
    enlisted.erase(std::remove(enlisted.begin(), enlisted.end(), channel), enlisted.end());
}

void Orv_Engine::RegisterSharedChannel(const GUID& type, Orv_Channel* channel)
{
    shared.erase(std::remove_if(shared.begin(), shared.end(), [&](const auto& entry) { return entry.first == type; }),
                 shared.end());
    if (channel) {
        shared.emplace_back(type, channel);
    }
}

bool Orv_Engine::IsEnlisted(const Orv_Channel* channel) const
{
    return std::find(enlisted.begin(), enlisted.end(), channel) != enlisted.end();
}

void Orv_Engine::ForgetChannel(const Orv_Channel* channel)
{
    ++withdrawals;
    enlisted.erase(std::remove(enlisted.begin(), enlisted.end(), channel), enlisted.end());
    shared.erase(
        std::remove_if(shared.begin(), shared.end(), [&](const auto& entry) { return entry.second == channel; }),
        shared.end());
}

namespace {
// How many channels ahead RunFrame fetches: enough to cover a memory fetch
// with the frame's work on the channels in between.
constexpr size_t kFetchAhead = 8;
} // namespace

void Orv_Engine::RunFrame(double seconds)
{
    timeSeconds = seconds;
    const auto milliseconds = static_cast<unsigned long>(std::max(0.0, std::floor(seconds * 1000.0)));
    // A channel may withdraw others while running: work on a copy, kept from
    // frame to frame so that a frame allocates nothing, and look a channel up
    // again only once something was withdrawn during this frame. (A frame run
    // from inside a channel's DoEvent finds the copy taken and makes its own.)
    std::vector<Orv_Channel*> frame;
    frame.swap(frameChannels);
    frame.assign(enlisted.begin(), enlisted.end());
    const uint64_t withdrawalsBefore = withdrawals;
    const size_t count = frame.size();
    for (size_t index = 0; index < count; ++index) {
        // Channels a few places ahead are fetched while this one runs: their
        // objects first, then, once those are near, their states.
        if (index + kFetchAhead < count) {
            Orv_Channel::Prefetch(frame[index + kFetchAhead]);
        }
        if (index + kFetchAhead / 2 < count) {
            frame[index + kFetchAhead / 2]->PrefetchState();
        }
        Orv_Channel* channel = frame[index];
        if (withdrawals == withdrawalsBefore || IsEnlisted(channel)) {
            channel->DoEvent(0, milliseconds);
        }
    }
    frame.swap(frameChannels);
    for (FrameEndHook* hook : frameEndHooks) {
        hook->FrameEnded();
    }
}

void Orv_Engine::StartCapture()
{
    capturing = true;
}

const std::vector<std::string>& Orv_Engine::Captured(const ShowDebugMessage& outlet) const
{
    return &outlet == &secondaryDebugOutput ? capturedSecondary : capturedDebug;
}

void Orv_Engine::ClearCaptured()
{
    capturedDebug.clear();
    capturedSecondary.clear();
}

void Orv_Engine::Deliver(void* context, const ShowDebugMessage& outlet, const char* message)
{
    auto* engine = static_cast<Orv_Engine*>(context);
    if (engine->echo) {
        std::fprintf(stderr, "[%s] %s\n", outlet.OutletName(), message);
    }
    if (engine->capturing) {
        auto& list = &outlet == &engine->secondaryDebugOutput ? engine->capturedSecondary : engine->capturedDebug;
        list.emplace_back(message);
    }
}

Orv_Engine* Orv_Engine::Current()
{
    if (noEngine) {
        return nullptr;
    }
    if (currentEngine) {
        return currentEngine;
    }
    static Orv_Engine fallback;
    return &fallback;
}

Orv_Engine* Orv_Engine::Alive(EngineInterface* engine)
{
    for (Orv_Engine* live : LiveEngines()) {
        if (static_cast<EngineInterface*>(live) == engine) {
            return live;
        }
    }
    return nullptr;
}

CurrentEngineScope::CurrentEngineScope(Orv_Engine& engine) : previous(currentEngine)
{
    currentEngine = &engine;
}

CurrentEngineScope::~CurrentEngineScope()
{
    currentEngine = previous;
}

NoEngineScope::NoEngineScope() : previous(noEngine)
{
    noEngine = true;
}

NoEngineScope::~NoEngineScope()
{
    noEngine = previous;
}

FrameEndHook::FrameEndHook() : engine(Orv_Engine::Current())
{
    try {
        engine->frameEndHooks.push_back(this);
    } catch (...) {
        engine = nullptr; // out of memory: this hook is never called
    }
}

FrameEndHook::~FrameEndHook()
{
    if (Orv_Engine* live = Orv_Engine::Alive(engine)) {
        auto& hooks = live->frameEndHooks;
        hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
    }
}
