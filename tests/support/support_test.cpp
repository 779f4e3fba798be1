// The shared test helpers: allocation hook, WAVE image builder, scripted
// DirectSound.
#include "platform/system/file_system.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <gtest/gtest.h>
#include <new>

#ifdef ALLOC_PROBE_MODULE
#include <dlfcn.h>
#endif

namespace {

using scripted::ScriptedDirectSound;
using Strings = std::vector<std::string>;

// ---- Allocation hook ------------------------------------------------------

// Where the hook's operators are not linked (the Windows build), these skip.
class AllocFailure : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests themselves need no
    // check for the hook.
    void SetUp() override
    {
        if (!alloc_failure::Available()) {
            GTEST_SKIP() << "allocation hook not linked";
        }
    }
};

TEST_F(AllocFailure, FailsExactlyTheNthAllocationAndCounts)
{
    void* blocks[4] = {};
    {
        // The third allocation after arming fails and the fourth succeeds again, so exactly
        // blocks[2] stays null.
        alloc_failure::ArmedScope armed(3);
        for (void*& block : blocks) {
            // The nothrow form reports failure as null instead of throwing, so the loop reaches
            // the fourth allocation.
            block = ::operator new(8, std::nothrow);
        }
        EXPECT_EQ(alloc_failure::Count(), 4u);
        EXPECT_TRUE(alloc_failure::Triggered());
    }
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    // operator delete accepts null, so the failed block needs no special case.
    for (void* block : blocks) {
        ::operator delete(block);
    }
}

// The operators are called by name: the compiler may drop the allocation of a
// new-expression whose block is deleted unused, but not an explicit call.
TEST_F(AllocFailure, ThrowingFormThrowsAndPausedAllocationsAreNotCounted)
{
    // Armed for the first counted allocation. The one made under PauseScope neither fails nor uses
    // up the failure, which is still pending for the throwing call below.
    alloc_failure::ArmedScope armed(1);
    {
        alloc_failure::PauseScope pause;
        ::operator delete(::operator new(sizeof(int)));
    }
    EXPECT_EQ(alloc_failure::Count(), 0u);
    // The inner operator new throws before operator delete is entered, so there is no block to
    // free.
    EXPECT_THROW(::operator delete(::operator new(sizeof(int))), std::bad_alloc);
    EXPECT_TRUE(alloc_failure::Triggered());
}

#ifdef ALLOC_PROBE_MODULE
TEST_F(AllocFailure, ReachesCodeInADlopenedModule)
{
    // RTLD_NOW resolves the module's symbols while loading, so no lazy binding is left to happen
    // inside the armed scope.
    void* module = dlopen(ALLOC_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto probe = reinterpret_cast<bool (*)()>(dlsym(module, "ProbeAllocates"));
    ASSERT_NE(probe, nullptr);
    // An unarmed run has to succeed first; otherwise the false expected later could come from a
    // probe that never works.
    EXPECT_TRUE(probe());
    // Starts as true so that only the probe's own answer can make the check after the scope pass.
    bool allocated = true;
    {
        alloc_failure::ArmedScope armed(1);
        allocated = probe();
    }
    EXPECT_FALSE(allocated);
    dlclose(module);
}
#endif

TEST_F(AllocFailure, ForEachFailureVisitsEveryAllocation)
{
    std::vector<std::size_t> failed;
    // The body makes three allocations, so the callback gets n = 1, 2 and 3 and the returned total
    // is 3. The body must survive each failure: nothrow new yields null, and deleting null does
    // nothing.
    std::size_t made = alloc_failure::ForEachFailure(
        [] {
            for (int i = 0; i < 3; ++i) {
                delete new (std::nothrow) int(i);
            }
        },
        [&](std::size_t n) { failed.push_back(n); });
    EXPECT_EQ(made, 3u);
    EXPECT_EQ(failed, (std::vector<std::size_t>{1, 2, 3}));
}

// ---- WAVE image builder ---------------------------------------------------

TEST(WaveImage, LaysOutChunksWithPadBytesAndCounts)
{
    // The RIFF count of 50 is 4 for the form type, 24 for fmt (8 + 16), 12 for LIST (8 + 3 + 1
    // pad) and 10 for data (8 + 2). LIST still declares 3, because the pad byte is not part of a
    // chunk's own count.
    Bytes image = WaveImage().fmt(1, 1, 8000, 8).chunk("LIST", {7, 7, 7}).data({1, 2}).bytes();
    Bytes expected = {'R', 'I', 'F', 'F', 50,  0,   0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                      ' ', 16,  0,   0,   0,   1,   0,   1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F,
                      0,   0,   1,   0,   8,   0,   'L', 'I', 'S', 'T',  3,    0,   0,   0,    7,
                      7,   7,   0,   'd', 'a', 't', 'a', 2,   0,   0,    0,    1,   2};
    EXPECT_EQ(image, expected);
    // 12 header bytes, 24 for fmt and 12 for the padded LIST put the data chunk at 48; its body
    // starts 8 bytes later.
    EXPECT_EQ(WaveImage().fmt(1, 1, 8000, 8).chunk("LIST", {7, 7, 7}).data({1, 2}).bodyOffset(2), 56u);
}

TEST(WaveImage, ControlsForMalformedShapes)
{
    // The fmt body starts at offset 20, after the 12-byte RIFF header and the chunk's id and
    // count. Its extra size field is therefore at 20 + 16 = 36 and the first extra byte at 38.
    Bytes nonPcm = WaveImage().fmt(3, 2, 48000, 32).extra({9, 9}).bytes();
    EXPECT_EQ(nonPcm[16], 20); // 16 + extra size + 2 extra bytes
    EXPECT_EQ(nonPcm[36], 2);  // extra size
    EXPECT_EQ(nonPcm[38], 9);

    // Order matters in this chain: noPad() acts on LIST, declare() on data. LIST takes bytes 12 to
    // 20, the data id 21 to 24 and its count 25 to 28, so a cut at 27 keeps only the low two count
    // bytes, E8 03.
    Bytes odd = WaveImage().chunk("LIST", {5}).noPad().data({1}).declare(1000).riffCount(77).truncate(27).bytes();
    EXPECT_EQ(odd.size(), 27u);
    EXPECT_EQ(odd[4], 77);
    EXPECT_EQ(odd[21], 'd');  // no pad byte after the 1-byte LIST
    EXPECT_EQ(odd[25], 0xE8); // declared 1000; the cut falls inside the count
    // Without declare() the written count follows the resized body, so both the count and the
    // image shrink by 2.
    Bytes shortFmt = WaveImage().fmt(1, 1, 8000, 8).resize(14).bytes();
    EXPECT_EQ(shortFmt[16], 14);
    EXPECT_EQ(shortFmt.size(), 12u + 8 + 14);
}

// ---- Scripted DirectSound ------------------------------------------------

struct Format {
    // Mono 8-bit PCM: a frame is one byte, so the byte rate equals the sample rate of 22050.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
};

// The description stores the format pointer as given, so the WAVEFORMATEX must outlive its use.
DSBUFFERDESC Description(DWORD flags, DWORD bytes, WAVEFORMATEX* format, GUID algorithm = GUID_NULL)
{
    return DSBUFFERDESC{sizeof(DSBUFFERDESC), flags, bytes, 0, format, algorithm};
}

constexpr DWORD k2DFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
// Pan control is left out because DirectSound does not allow it together with CTRL3D.
constexpr DWORD k3DFlags =
    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_MUTE3DATMAXDISTANCE;

TEST(ScriptedDirectSound, RecordsCallsInOrderAndKeepsBufferState)
{
    ScriptedDirectSound ds;
    Format f;
    DSBUFFERDESC desc = Description(k2DFlags, 600, &f.format);
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(ds.CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(ds.DuplicateSoundBuffer(buffer, &copy), DS_OK);

    void* audio = nullptr;
    DWORD bytes = 0;
    // Locking all 600 bytes from offset 0 cannot wrap around the end, so the second range is not
    // asked for.
    ASSERT_EQ(buffer->Lock(0, 600, &audio, &bytes, nullptr, nullptr, 0), DS_OK);
    // Writing the last byte shows that the locked range reaches the buffer's end.
    static_cast<uint8_t*>(audio)[599] = 42;
    EXPECT_EQ(buffer->Unlock(audio, bytes, nullptr, 0), DS_OK);
    EXPECT_EQ(ds.Buffer(1).memory->at(599), 42); // duplicates share memory

    EXPECT_EQ(buffer->SetVolume(-522), DS_OK);
    EXPECT_EQ(buffer->SetCurrentPosition(300), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(buffer->Stop(), DS_OK);
    DWORD play = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 300u); // Stop keeps the position
    // Valid positions are 0 to 599, so the buffer's size itself is refused. The refused call still
    // appears in the log below.
    EXPECT_EQ(buffer->SetCurrentPosition(600), DSERR_INVALIDPARAM);
    DWORD frequency = 0;
    // The duplicate reports the rate from the original's format; no SetFrequency call was made on
    // either buffer.
    EXPECT_EQ(copy->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);

    // Unlock logs "locked" and "null" in place of addresses, which keeps the expected text the
    // same from run to run.
    EXPECT_EQ(
        ds.CallsWithoutReferences(),
        (Strings{"device.CreateSoundBuffer(flags=0x000080E0,bytes=600,alg=GUID_NULL)",
                 "device.DuplicateSoundBuffer(buffer0)", "buffer0.Lock(0,600,0)", "buffer0.Unlock(locked,600,null,0)",
                 "buffer0.SetVolume(-522)", "buffer0.SetCurrentPosition(300)", "buffer0.Play(0,0,0)", "buffer0.Stop()",
                 "buffer0.GetCurrentPosition()", "buffer0.SetCurrentPosition(600)", "buffer1.GetFrequency()"}));
    EXPECT_EQ(ds.Calls({"SetVolume", "Stop"}), (Strings{"buffer0.SetVolume(-522)", "buffer0.Stop()"}));
    // One reference for each of the two buffers; the device's own reference is not included.
    EXPECT_EQ(ds.LiveReferences(), 2u);
    buffer->Release();
    copy->Release();
    EXPECT_EQ(ds.LiveReferences(), 0u);
}

TEST(ScriptedDirectSound, ScriptedAnswersOnceTimesAlwaysAndAfterSkipping)
{
    ScriptedDirectSound ds;
    Format f;
    DSBUFFERDESC desc = Description(k3DFlags, 100, &f.format, DS3DALG_HRTF_FULL);
    ds.Answer("CreateSoundBuffer", DS_NO_VIRTUALIZATION);
    // Times 1 after skip 1: the first duplicate succeeds, the second fails and the third succeeds
    // again.
    ds.Answer("device.DuplicateSoundBuffer", DSERR_OUTOFMEMORY, 1, 1);
    ds.Answer("buffer0.Stop", DSERR_GENERIC, scripted::kAlways);
    // With no object named, the two failures are shared by all buffers: one goes to buffer0, the
    // next to its copy, and then both can play.
    ds.Answer("Play", DSERR_PRIOLEVELNEEDED, 2);

    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds.CreateSoundBuffer(&desc, &buffer, nullptr), DS_NO_VIRTUALIZATION);
    ASSERT_NE(buffer, nullptr); // a scripted success still creates the buffer
    IDirectSoundBuffer* copies[3] = {};
    EXPECT_EQ(ds.DuplicateSoundBuffer(buffer, &copies[0]), DS_OK);
    EXPECT_EQ(ds.DuplicateSoundBuffer(buffer, &copies[1]), DSERR_OUTOFMEMORY);
    EXPECT_EQ(copies[1], nullptr);
    EXPECT_EQ(ds.DuplicateSoundBuffer(buffer, &copies[2]), DS_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buffer->Stop(), DSERR_GENERIC);
    }
    EXPECT_EQ(copies[0]->Stop(), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(copies[0]->Play(0, 0, 0), DSERR_PRIOLEVELNEEDED);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(copies[0]->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(ds.Buffer(0).Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_FALSE(ds.ReachEnd(0)); // a looping buffer never ends
    EXPECT_TRUE(ds.ReachEnd(1));
    EXPECT_EQ(ds.Buffer(1).Status(), 0u);
    // copies[1] is left out because its failed duplication left it null.
    for (IDirectSoundBuffer* b : {buffer, copies[0], copies[2]}) {
        b->Release();
    }
    EXPECT_EQ(ds.LiveReferences(), 0u);
}

TEST(ScriptedDirectSound, RefusesWhatARealDeviceRefuses)
{
    ScriptedDirectSound ds;
    Format f;
    IDirectSoundBuffer* buffer = nullptr;
    DSBUFFERDESC wrongSize = Description(k2DFlags, 100, &f.format);
    wrongSize.dwSize = sizeof(DSBUFFERDESC) - 4;
    EXPECT_EQ(ds.CreateSoundBuffer(&wrongSize, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer, nullptr);
    // A 3D algorithm is refused here because the flags lack DSBCAPS_CTRL3D.
    DSBUFFERDESC algorithmIn2D = Description(k2DFlags, 100, &f.format, DS3DALG_HRTF_LIGHT);
    EXPECT_EQ(ds.CreateSoundBuffer(&algorithmIn2D, &buffer, nullptr), DSERR_INVALIDPARAM);

    DSBUFFERDESC plain = Description(DSBCAPS_CTRLVOLUME, 100, &f.format);
    ASSERT_EQ(ds.CreateSoundBuffer(&plain, &buffer, nullptr), DS_OK);
    EXPECT_EQ(buffer->SetPan(100), DSERR_CONTROLUNAVAIL);
    // Volumes are attenuations from -10000 to 0, so 1 is out of range even though this buffer has
    // volume control.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    // Starts as a non-null dummy so that the null check proves the failed query cleared it.
    IDirectSound3DBuffer* buffer3D = reinterpret_cast<IDirectSound3DBuffer*>(1);
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)), E_NOINTERFACE);
    EXPECT_EQ(buffer3D, nullptr);
    buffer->Release();
    EXPECT_EQ(ds.LiveReferences(), 0u);
}

TEST(ScriptedDirectSound, ThreeDInterfaceCountsItsOwnReferencesAndCanBeRefused)
{
    ScriptedDirectSound ds;
    Format f;
    DSBUFFERDESC desc = Description(k3DFlags, 100, &f.format);
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(ds.CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    IDirectSound3DBuffer* buffer3D = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)), DS_OK);
    EXPECT_EQ(buffer3D->SetPosition(1, 2, 3.5f, DS3D_DEFERRED), DS_OK);
    // The double stores a deferred setting at once; no commit is needed before reading params.
    EXPECT_EQ(ds.Buffer(0).buffer3D->params.vPosition.z, 3.5f);
    EXPECT_EQ(ds.LiveReferences(), 2u);
    // The final 1 is DS3D_DEFERRED.
    EXPECT_EQ(ds.Calls({"SetPosition"}), (Strings{"buffer0.3d.SetPosition(1,2,3.5,1)"}));
    buffer3D->Release();
    // From here the query fails although the buffer was created with CTRL3D and has already handed
    // the interface out.
    ds.Refuse3DInterface();
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)), E_NOINTERFACE);
    buffer->Release();
    EXPECT_EQ(ds.LiveReferences(), 0u);
}

TEST(ScriptedDirectSound, LostBufferStaysLostForScriptedRestoresAndLosesItsSamples)
{
    ScriptedDirectSound ds;
    ds.RecordSleeps();
    Format f;
    DSBUFFERDESC desc = Description(k2DFlags, 16, &f.format);
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(ds.CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    // A known fill value, so that the check after the restore can tell that the samples were
    // overwritten.
    ds.Buffer(0).memory->assign(16, 7);
    ds.MarkLost(0);
    // The next two restores fail by script; the third runs for real and clears the lost status.
    ds.KeepLost(0, 2);
    void* audio = nullptr;
    DWORD bytes = 0;
    EXPECT_EQ(buffer->Lock(0, 16, &audio, &bytes, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
    sys::Sleep(10);
    EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Restore(), DS_OK);
    EXPECT_EQ(ds.Buffer(0).Status(), 0u);
    // A successful Restore does not bring the samples back, so a caller has to write them again.
    EXPECT_NE(ds.Buffer(0).memory->at(0), 7);
    EXPECT_EQ(ds.sleeps, 1);
    EXPECT_EQ(ds.Calls({"Restore", "Sleep"}),
              (Strings{"buffer0.Restore()", "system.Sleep(10)", "buffer0.Restore()", "buffer0.Restore()"}));
    buffer->Release();
}

TEST(ScriptedDirectSound, PrimaryBufferGivesTheListener)
{
    ScriptedDirectSound ds;
    // DirectSound requires a primary buffer to be described with zero bytes and no format.
    DSBUFFERDESC desc = Description(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr);
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds.CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
    EXPECT_EQ(listener->SetDopplerFactor(2, DS3D_DEFERRED), DS_OK);
    EXPECT_EQ(listener->CommitDeferredSettings(), DS_OK);
    EXPECT_EQ(ds.Calls({"SetDopplerFactor", "CommitDeferredSettings"}),
              (Strings{"listener.SetDopplerFactor(2,1)", "listener.CommitDeferredSettings()"}));
    // The listener and the primary buffer count references separately, so each needs its own
    // Release.
    listener->Release();
    primary->Release();
    EXPECT_EQ(ds.LiveReferences(), 0u);
}

} // namespace
