// The host's engine: shared channels by type GUID, enlisted channels, the
// two message outlets and the frame clock.
#pragma once

#include "platform/host/channels/orv_channel.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Orv_Engine;

// Something that wants a call once each frame's channels have run. It joins
// the engine that is current when it is made and leaves it when it goes.
class TOVRIN_API FrameEndHook {
public:
    FrameEndHook();
    FrameEndHook(const FrameEndHook&) = delete;
    FrameEndHook& operator=(const FrameEndHook&) = delete;

    virtual void FrameEnded() = 0;

protected:
    ~FrameEndHook();

private:
    Orv_Engine* engine;
};

class TOVRIN_API Orv_Engine final : public EngineInterface {
public:
    Orv_Engine();
    ~Orv_Engine();
    Orv_Engine(const Orv_Engine&) = delete;
    Orv_Engine& operator=(const Orv_Engine&) = delete;

    Orv_Channel* LookupChannel(GUID type, int reserved) override;
    void ReservedEngineSlot1() override;
    void EnlistChannel(Orv_Channel* channel, int reserved) override;
    void WithdrawChannel(Orv_Channel* channel, int reserved) override;

    // Makes `channel` the shared channel of `type` (null removes it).
    void RegisterSharedChannel(const GUID& type, Orv_Channel* channel);
    bool IsEnlisted(const Orv_Channel* channel) const;
    const std::vector<Orv_Channel*>& EnlistedChannels() const { return enlisted; }
    // Drops every reference to a channel that is going away, without tracing.
    void ForgetChannel(const Orv_Channel* channel);

    // The frame clock, in seconds; keyframed and moving channels read it.
    double Time() const { return timeSeconds; }
    void SetTime(double seconds) { timeSeconds = seconds; }
    // One frame: sets the clock, calls DoEvent(0, milliseconds) on every
    // enlisted channel, then FrameEnded on every frame-end hook.
    void RunFrame(double seconds);

    // Messages: echoed on stderr as "[debug] ..." / "[secondary] ..." unless
    // echo is off; kept per outlet while capturing.
    void SetEcho(bool on) { echo = on; }
    void StartCapture();
    const std::vector<std::string>& Captured(const ShowDebugMessage& outlet) const;
    void ClearCaptured();

    // The engine channels construct themselves into; falls back to a
    // process-wide engine when none is current; null in a NoEngineScope.
    static Orv_Engine* Current();
    // The engine that still lives at that address, or null.
    static Orv_Engine* Alive(EngineInterface* engine);

private:
    friend class FrameEndHook;

    static void Deliver(void* context, const ShowDebugMessage& outlet, const char* message);

    std::vector<std::pair<GUID, Orv_Channel*>> shared;
    std::vector<Orv_Channel*> enlisted;
    std::vector<std::string> capturedDebug;
    std::vector<std::string> capturedSecondary;
    double timeSeconds = 0;
    bool echo = true;
    bool capturing = false;
    // RunFrame's copy of the enlisted channels, and the count of withdrawals
    // that tells it when a channel must be looked up again.
    std::vector<Orv_Channel*> frameChannels;
    uint64_t withdrawals = 0;
    std::vector<FrameEndHook*> frameEndHooks;
};

// Makes an engine current for a scope and restores the previous one.
class TOVRIN_API CurrentEngineScope {
public:
    explicit CurrentEngineScope(Orv_Engine& engine);
    ~CurrentEngineScope();
    CurrentEngineScope(const CurrentEngineScope&) = delete;
    CurrentEngineScope& operator=(const CurrentEngineScope&) = delete;

private:
    Orv_Engine* previous;
};

// A host that has no engine yet, for a scope: channels constructed in it get
// none (Orv_Engine::Current answers null).
class TOVRIN_API NoEngineScope {
public:
    NoEngineScope();
    ~NoEngineScope();
    NoEngineScope(const NoEngineScope&) = delete;
    NoEngineScope& operator=(const NoEngineScope&) = delete;

private:
    bool previous;
};
