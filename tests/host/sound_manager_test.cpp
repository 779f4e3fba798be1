// The sound manager over a device it did not make: its SoundDevice, the
// listener from a 3D primary buffer, the frame commit and registrations.
#include "platform/host/engine.h"
#include "platform/host/sound/host_sound_manager.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Just enough of a device for the manager: records what it is asked.
struct FakeListener : IDirectSound3DListener {
    HRESULT SF_STDCALL QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Counts only and deletes nothing, because the fakes are plain members or locals. The count
    // starts at 0, so it shows just the references others hold; one Release too many would wrap
    // the unsigned count and fail a check against 0.
    ULONG SF_STDCALL AddRef() override { return ++references; }
    ULONG SF_STDCALL Release() override { return --references; }
    HRESULT SF_STDCALL GetAllParameters(DS3DLISTENER*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetDistanceFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetDopplerFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetOrientation(D3DVECTOR*, D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetPosition(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetRolloffFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetVelocity(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetAllParameters(const DS3DLISTENER*, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetDistanceFactor(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetDopplerFactor(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetOrientation(D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT SF_STDCALL SetPosition(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetRolloffFactor(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetVelocity(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return E_NOTIMPL; }
    // The one listener call that has an effect here. The count tells how often the manager
    // committed, whether through a frame or through EndFrame directly.
    HRESULT SF_STDCALL CommitDeferredSettings() override
    {
        ++commits;
        return S_OK;
    }

    ULONG references = 0;
    int commits = 0;
};

struct FakePrimaryBuffer : IDirectSoundBuffer {
    HRESULT SF_STDCALL QueryInterface(REFIID iid, void** object) override
    {
        // Noted before the answer is chosen, so a refused query is recorded too.
        queried.push_back(iid);
        // Any interface but the listener is refused, and the listener as well when offersListener
        // is off. The out pointer is set to null, as COM asks of a failed query.
        if (!offersListener || iid != IID_IDirectSound3DListener) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The reference belongs to the caller, who has to release it. The listener is a member of
        // this buffer, so the pointer is good only as long as the buffer lives.
        listener.AddRef();
        *object = static_cast<IDirectSound3DListener*>(&listener);
        return S_OK;
    }
    ULONG SF_STDCALL AddRef() override { return ++references; }
    ULONG SF_STDCALL Release() override { return --references; }
    HRESULT SF_STDCALL GetCaps(DSBCAPS*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetCurrentPosition(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetFormat(WAVEFORMATEX*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetVolume(LONG*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetPan(LONG*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetFrequency(DWORD*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Initialize(IDirectSound8*, const DSBUFFERDESC*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Play(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetPan(LONG) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetFrequency(DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Stop() override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Unlock(void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Restore() override { return E_NOTIMPL; }

    // Switched off to play a primary buffer that can be made but has no listener to give.
    bool offersListener = true;
    ULONG references = 0;
    std::vector<IID> queried;
    FakeListener listener;
};

// Answers each successful CreateSoundBuffer with its one primary buffer, whatever was asked for,
// and keeps the requests for the test to inspect. Buffer and listener live inside the device, so
// the device must outlive the manager using it.
struct FakeDevice : IDirectSound8 {
    HRESULT SF_STDCALL QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG SF_STDCALL AddRef() override { return ++references; }
    ULONG SF_STDCALL Release() override { return --references; }
    HRESULT SF_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown*) override
    {
        // Copies the description, since the caller's own may be gone by the time the test looks. A
        // format pointer in it is copied as a pointer only.
        requests.push_back(*desc);
        if (FAILED(createAnswer)) {
            *buffer = nullptr;
            return createAnswer;
        }
        // Each success adds a reference to the same buffer, so a count of 0 at the end means that
        // every one was given back.
        primary.AddRef();
        *buffer = &primary;
        return createAnswer;
    }
    HRESULT SF_STDCALL GetCaps(DSCAPS*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetCooperativeLevel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Compact() override { return E_NOTIMPL; }
    HRESULT SF_STDCALL GetSpeakerConfig(DWORD*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL Initialize(const GUID*) override { return E_NOTIMPL; }
    HRESULT SF_STDCALL VerifyCertification(DWORD*) override { return E_NOTIMPL; }

    // Set to a failing code before the manager is made, this makes buffer creation fail and leaves
    // the primary buffer untouched.
    HRESULT createAnswer = S_OK;
    ULONG references = 0;
    std::vector<DSBUFFERDESC> requests;
    FakePrimaryBuffer primary;
};

// Gives each test a current engine and a fresh device. The order of the members matters: the scope
// refers to the engine, so it is built after it and destroyed before it. Managers are locals of
// the tests and so go before all three.
class SoundManager : public testing::Test {
protected:
    Orv_Engine engine;
    CurrentEngineScope scope{engine};
    FakeDevice device;
};

TEST_F(SoundManager, HandsOutTheDeviceItWasGiven)
{
    Orv_HostSoundManager manager(&device);
    SoundDevice* soundDevice = manager.GetSoundDevice();
    ASSERT_NE(soundDevice, nullptr);
    EXPECT_EQ(soundDevice->directSound, &device);
    // With the pointer at offset 0, the address of a SoundDevice is also the address of its device
    // pointer, so code that reads it either way gets the same device.
    EXPECT_EQ(offsetof(SoundDevice, directSound), 0u);
    EXPECT_EQ(device.references, 0u) << "the device is borrowed, not referenced";

    // A manager without a device answers null to both questions, and ending a frame on it must
    // still be possible.
    Orv_HostSoundManager without(nullptr);
    EXPECT_EQ(without.GetSoundDevice(), nullptr);
    EXPECT_EQ(without.Listener(), nullptr);
    without.EndFrame();
}

TEST_F(SoundManager, TakesTheListenerFromA3DPrimaryBufferAndReleasesBoth)
{
    {
        // Lives in an inner block so that its destructor has run, with the device still there,
        // when the reference counts are checked below.
        Orv_HostSoundManager manager(&device);
        ASSERT_EQ(device.requests.size(), 1u);
        const DSBUFFERDESC& asked = device.requests[0];
        EXPECT_EQ(asked.dwSize, sizeof(DSBUFFERDESC));
        // DirectSound gives out a listener only from a primary buffer made with 3D control, so
        // both flags are needed.
        EXPECT_EQ(asked.dwFlags, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
        // DirectSound requires a size of 0 and no format in the description of a primary buffer.
        EXPECT_EQ(asked.dwBufferBytes, 0u);
        EXPECT_EQ(asked.lpwfxFormat, nullptr);
        ASSERT_EQ(device.primary.queried.size(), 1u);
        EXPECT_EQ(device.primary.queried[0], IID_IDirectSound3DListener);
        EXPECT_EQ(manager.Listener(), &device.primary.listener);
        // Exactly the one reference handed over by QueryInterface; the manager adds none of its
        // own.
        EXPECT_EQ(device.primary.listener.references, 1u);
    }
    EXPECT_EQ(device.primary.references, 0u);
    EXPECT_EQ(device.primary.listener.references, 0u);
}

TEST_F(SoundManager, CommitsDeferredSettingsOncePerFrame)
{
    Orv_HostSoundManager manager(&device);
    // Registered under the sound manager's GUID so that the frames of the engine reach it; the
    // test does not enlist it.
    engine.RegisterSharedChannel(SoundManagerGuid, &manager);
    engine.RunFrame(0.0);
    engine.RunFrame(0.02);
    manager.EndFrame();
    // Two frames and one direct EndFrame make 3 commits: one for each, with none doubled or left
    // out.
    EXPECT_EQ(device.primary.listener.commits, 3);
}

TEST_F(SoundManager, WorksWithoutAListener)
{
    struct Case {
        const char* what;
        HRESULT createAnswer;
        bool offersListener;
    };
    // The listener can be missing in two ways. In the first case no buffer is made at all; in the
    // second the buffer is made and the query refused, so the manager holds a buffer that it still
    // has to release.
    const Case cases[] = {{"no 3D primary buffer", E_FAIL, true}, {"no listener interface", S_OK, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A device of its own for each case, so that counts and settings do not carry over from
        // the one before.
        FakeDevice local;
        local.createAnswer = test.createAnswer;
        local.primary.offersListener = test.offersListener;
        {
            Orv_HostSoundManager manager(&local);
            EXPECT_EQ(manager.Listener(), nullptr);
            // Only the listener is lost: the device is still handed out, so sounds without 3D
            // control are not cut off from it.
            EXPECT_NE(manager.GetSoundDevice(), nullptr);
            manager.EndFrame();
        }
        // In the second case this proves that the buffer was released although it gave no
        // listener; in the first it was never referenced.
        EXPECT_EQ(local.primary.references, 0u);
    }
}

TEST_F(SoundManager, HandlesAreDistinctAndUnregisterOnlyTheirOwn)
{
    // Registration works without a device, so none is needed here.
    Orv_HostSoundManager manager(nullptr);
    Orv_Channel a;
    Orv_Channel b;
    const uint32_t first = manager.RegisterSound(&a);
    const uint32_t second = manager.RegisterSound(&b);
    // A handle of 0 would look the same as no handle, so a real registration must not get it.
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.RegisteredChannel(second), &b);
    // Takes out the first entry only. The second keeps its handle, and the count at the end is 2 -
    // 1 = 1, which the unknown handle below must not change.
    manager.UnregisterSound(first);
    EXPECT_FALSE(manager.IsRegistered(first));
    EXPECT_TRUE(manager.IsRegistered(second));
    manager.UnregisterSound(12345); // unknown: ignored
    EXPECT_EQ(manager.RegisteredCount(), 1u);
}

} // namespace
