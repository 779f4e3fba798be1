// The "Sound File" channel: a WAVE image kept in memory and played through a
// DirectSound 8 buffer, in 2D or in 3D.
#pragma once

#include "module/module_api.h"
#include "platform/host/channels/orv_channel.h"

#include <cstddef>
#include <cstdint>
#include <new>

class CSound;
class Orv_SoundManager;
class Orv_ValueChannel;

class SOUNDFILE_API Kel_DX8_SoundFile2 : public Orv_Channel {
public:
    Kel_DX8_SoundFile2();
    Kel_DX8_SoundFile2(const Kel_DX8_SoundFile2&) = delete;
    Kel_DX8_SoundFile2& operator=(const Kel_DX8_SoundFile2&) = delete;

    // Channels come from dense blocks in the order they are made (see
    // platform/system/object_blocks.h), a larger derived one from the heap.
    static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory, size_t bytes) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept
    {
        operator delete(memory, sizeof(Kel_DX8_SoundFile2));
    }

    // Overrides of the host's operations (slot order of Orv_Channel).
    ~Kel_DX8_SoundFile2() override;
    void CallChannel() override;
    void OneTimeInitialize() override;
    void DoEvent(int eventKind, unsigned long time) override;
    bool SaveChannel(OrvFileSaver& saver) override;
    bool LoadChannel(OrvFileLoader& loader, Orv_ChannelGroup* group) override;
    void DoDependencyInit(Orv_List* list) override;

    // Sound operations, in table order; other channels call them through it.
    virtual void Play();
    virtual void Stop();
    virtual void SetRepeat(int value);
    virtual int GetRepeat();
    virtual void Load();
    virtual void SetFileName(char* name);
    virtual char* GetFileName();
    virtual bool LoadBufferWithFilename();
    virtual void Pause();
    virtual void UnPause();
    virtual void SetSoundBuffer(int size, unsigned char* bytes);
    virtual void SetSpeed(float value);
    virtual void SetPan(float value);
    virtual void SetVolume(float value);
    virtual float GetSpeed();
    virtual float GetPan();
    virtual float GetVolume();
    virtual void Set3D(int mode);
    virtual int Get3D();
    virtual void SetMinDist(float distance);
    virtual float GetMinDist();
    virtual void SetMaxDist(float multiple);
    virtual float GetMaxDist();
    virtual void Update3DSettings(bool force);
    virtual void SetCurrentPosition(float fraction);

protected:
    virtual void Release();

public:
    // State, in this order after the base; public so hosts and tests can
    // inspect a channel as the host's own tools do.
    int32_t repeat;
    int32_t mode3D;
    Orv_SoundManager* soundManager;
    Orv_ValueChannel* velocityScaleSource;
    unsigned char* soundData;
    uint32_t soundDataSize;
    char fileName[260];
    CSound* sound;
    uint32_t baseFrequency;
    float speed;
    float pan;
    float volume;
    float maxDist;
    float minDist;
    float lastPosition[3];
    float lastVelocity[3];
    uint32_t managerHandle;
    bool paused;
    bool playing;
};
