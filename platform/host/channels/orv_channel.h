// The host's channel base class, its engine and message outlets.
#pragma once

#include "platform/host/channels/channel_type.h"
#include "platform/host/host_api.h"
#include "platform/system/win_types.h"

#include <cstdint>

class Orv_Channel;
class Orv_ChannelGroup;
class OrvFileSaver;
class OrvFileLoader;
class Orv_List;
struct ChildInfo;
class ChannelFeedback;
class ContextRenderCount;
struct ChannelState;

// A message outlet of the engine. The host shows the text, or the text
// followed by arg, on its console; tests may capture what it shows.
class TOVRIN_API ShowDebugMessage {
public:
    using Sink = void (*)(void* context, const ShowDebugMessage& outlet, const char* message);

    explicit ShowDebugMessage(const char* outletName = "");
    void operator()(const char* text);
    void operator()(const char* text, const char* arg);

    const char* OutletName() const { return outletName; }
    void SetSink(Sink sink, void* context);

private:
    const char* outletName;
    Sink sink;
    void* sinkContext;
};

// What a channel reaches of the engine, in the engine's own slot order.
class TOVRIN_API EngineInterface {
public:
    // The shared channel of that type, or null; the second argument is always 0.
    virtual Orv_Channel* LookupChannel(GUID type, int reserved) = 0;
    virtual void ReservedEngineSlot1() = 0;
    virtual void EnlistChannel(Orv_Channel* channel, int reserved) = 0;
    virtual void WithdrawChannel(Orv_Channel* channel, int reserved) = 0;

    ShowDebugMessage debugOutput{"debug"};
    ShowDebugMessage secondaryDebugOutput{"secondary"};

protected:
    EngineInterface() = default;
    ~EngineInterface() = default;
};

// Empty root of every object handed across the module boundary.
class TOVRIN_API DllInterface {};

// Base of every channel. A channel constructed while an engine is current
// (see platform/host/engine.h) belongs to that engine. Its SaveChannel writes
// the base data (the block "NAME", reserved for the host); its LoadChannel
// reads it back and answers false when that block is broken.
class TOVRIN_API Orv_Channel : public DllInterface {
public:
    Orv_Channel();
    Orv_Channel(const Orv_Channel& other);
    Orv_Channel& operator=(const Orv_Channel& other);

    // The host's 20 virtual operations, in slot order.
    virtual ~Orv_Channel();
    virtual void CallChannel();
    virtual void OneTimeInitialize();
    virtual void DoEvent(int eventKind, unsigned long time);
    virtual ChannelType GetChannelType();
    virtual bool SaveChannel(OrvFileSaver& saver);
    virtual bool LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group);
    virtual void SetChannelInterfaceType(int interfaceType);
    virtual Orv_Channel* GetChannelFromChannel(Orv_Channel* channel, ChildInfo* info);
    virtual unsigned long GetTimeStamp();
    virtual void SetTimeStamp();
    virtual void DoDependencyInit(Orv_List* list);
    virtual void CheckIndexNrRemoval(int index);
    virtual Orv_Channel* GetInternalChild(int index);
    virtual void CheckPublicChannelInstanceRemoval(Orv_Channel* channel, int index);
    virtual void AddMetaData(OrvFileSaver& saver);
    virtual void SetChannelGroup(Orv_ChannelGroup* group);
    virtual ChannelFeedback* GetFeedbackClass();
    virtual void SetContextRenderCountName(char* name);
    virtual ContextRenderCount* GetContextRenderCountName();

    // Services for derived channels.
    void SetChannelName(const char* name);
    void SetChildCreationCount(int count);
    void SetChildCreateType(ChildCreation record, int index);
    Orv_Channel* GetChild(int index);
    Orv_ChannelGroup* GetChannelGroup();
    void AddChannelGuidDepend(GUID type, Orv_List* list);

    // Host-side services (used by the host program and by tests).
    const char* GetChannelName() const;
    int GetChildCreationCount() const;
    const ChildCreation* GetChildCreateType(int index) const;
    bool LinkChild(int index, Orv_Channel* child); // null unlinks
    EngineInterface* GetEngine() const { return engine; }
    // The record the inherited GetChannelType answers; the host sets it when
    // it creates a channel of a known type.
    void SetChannelTypeRecord(const ChannelType& type);
    // Hints that the channel's base object, or its state, is wanted soon;
    // the host's frame loop asks for channels ahead of the one it runs.
    static void Prefetch(const Orv_Channel* channel)
    {
#if defined(__GNUC__)
        __builtin_prefetch(channel);
#else
        (void)channel;
#endif
    }
    void PrefetchState() const
    {
#if defined(__GNUC__)
        __builtin_prefetch(state);
#endif
    }

protected:
    EngineInterface* engine;

private:
    ChannelState* state;
};
