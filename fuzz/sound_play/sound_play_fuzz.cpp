// Builds sounds from arbitrary images against the scripted DirectSound and
// drives them: MakeSound and the sound's own operations directly, and a
// channel's SetSoundBuffer followed by a script of Play, Stop, Pause, UnPause,
// SetCurrentPosition, DoEvent and setters, with the double answering failures,
// losing buffers and ending sounds on the way.
//
// Input: the image, then a trailer of kOperationBytes bytes (a shorter input is
// all trailer). Checks beyond the sanitizers: every DirectSound reference the
// module or the sound took is released, and a channel's sound never outlives
// its image.
#include "capped_dsound.h"
#include "fuzz_check.h"
#include "platform/host/sound/sound_manager.h"
#include "platform/system/file_system.h"
#include "playback/sound.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using fuzz::Require;

// The direct drive reads bytes 0 to 7. The channel drive reads bytes 0 to 3 as its setup and the
// other 28 as one script step each, so one trailer steers both.
constexpr size_t kOperationBytes = 32;

// Exactly 16 entries, so any four-bit value indexes the table without a range check.
constexpr float kOddValues[16] = {0.0f,
                                  1.0f,
                                  -1.0f,
                                  0.5f,
                                  100.0f,
                                  50.0f,
                                  1e30f,
                                  -1e30f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  1e-30f,
                                  2.0f,
                                  0.999f,
                                  200.0f,
                                  std::numeric_limits<float>::max()};

// Methods whose next call the script may make fail.
const char* const kFailingMethods[16] = {"CreateSoundBuffer",
                                         "DuplicateSoundBuffer",
                                         "Lock",
                                         "Unlock",
                                         "Play",
                                         "Stop",
                                         "GetStatus",
                                         "Restore",
                                         "SetCurrentPosition",
                                         "SetFrequency",
                                         "GetFrequency",
                                         "SetVolume",
                                         "SetPan",
                                         "QueryInterface",
                                         "SetPosition",
                                         "SetVelocity"};

// The last one has its high bit clear, so SUCCEEDED accepts it: code that compares with DS_OK and
// code that tests FAILED part ways on it.
constexpr HRESULT kFailureCodes[4] = {E_FAIL, DSERR_INVALIDCALL, DSERR_BUFFERLOST, DS_NO_VIRTUALIZATION};

const GUID* const kAlgorithms[4] = {&DS3DALG_DEFAULT, &DS3DALG_NO_VIRTUALIZATION, &DS3DALG_HRTF_FULL,
                                    &DS3DALG_HRTF_LIGHT};

// Keeps the module loaded between inputs, so each input's host opens it cheaply.
ModuleLibrary* keepLoaded = nullptr;

// MakeSound straight on the device, then the sound's own operations.
void DriveSoundDirectly(scripted::ScriptedDirectSound& device, const uint8_t* image, size_t size, const uint8_t* ops)
{
    fuzz::CappedDirectSound capped(device);
    SoundDevice soundDevice;
    soundDevice.directSound = &capped;
    // Bits 0 and 1 add 3D and pan. A byte of 3 asks for both together, which DirectSound itself
    // does not accept in one buffer.
    const DWORD flags = (ops[0] & 1 ? DSBCAPS_CTRL3D : 0) | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                        (ops[0] & 2 ? DSBCAPS_CTRLPAN : 0) | DSBCAPS_GLOBALFOCUS;
    const DWORD count = ops[1] % 4; // 0 is refused
    // A marker that is never dereferenced while MakeSound fails; it shows whether a failing call
    // wrote to its out parameter, which a null start value could not tell from a reset to null.
    CSound* sound = reinterpret_cast<CSound*>(0x1);
    const HRESULT hr =
        soundDevice.MakeSound(&sound, image, static_cast<DWORD>(size), flags, *kAlgorithms[ops[2] % 4], count);
    if (FAILED(hr)) {
        Require(sound == reinterpret_cast<CSound*>(0x1), "a failed MakeSound changes its out");
        // The device is new for this drive and nothing else holds a buffer, so the count must be
        // exactly zero.
        Require(device.LiveReferences() == 0, "a failed MakeSound leaves buffers");
        return;
    }
    Require(sound != nullptr && sound->BufferAt(0) != nullptr, "MakeSound succeeds without a buffer");
    // Five steps. The low three bits choose the operation and bit 3 upwards its argument: 0x0C is
    // 12, so 12 % 8 gives case 4 and 12 >> 3 & 1 asks for buffer 1.
    for (size_t i = 3; i < 8; ++i) {
        switch (ops[i] % 8) {
        case 0:
            sound->StartPlayback(0, ops[i] & 8 ? DSBPLAY_LOOPING : 0);
            break;
        case 1:
            sound->StopAll();
            break;
        case 2:
            sound->RewindAll();
            break;
        case 3:
            sound->AnyPlaying();
            break;
        case 4: {
            // A successful query hands over a reference; keeping it would fail the zero count
            // after the delete. Index 1 is also asked for when the sound was made with one buffer.
            IDirectSound3DBuffer* buffer3D = nullptr;
            if (SUCCEEDED(sound->Query3DInterface(ops[i] >> 3 & 1, &buffer3D)) && buffer3D) {
                buffer3D->Release();
            }
            break;
        }
        case 5:
            device.MarkLost(0);
            break;
        case 6:
            device.ReachEnd(0);
            break;
        case 7:
            // The index runs from 0 to 3 while at most three buffers were asked for, so index 3
            // lies past the end and FillFromWave gets whatever BufferAt answers there.
            sound->FillFromWave(sound->BufferAt(ops[i] >> 3 & 3));
            break;
        }
    }
    delete sound;
    Require(device.LiveReferences() == 0, "a deleted sound leaves buffer references");
}

// Sets the channel up from the first four bytes, hands it the image, plays the script and destroys
// it. The sound manager's own references stay alive throughout, so the leak check compares with a
// count taken before the channel exists, not with zero.
void DriveChannel(scripted::ScriptedDirectSound& device, const uint8_t* image, size_t size, const uint8_t* ops)
{
    ModuleHost host;
    host.engine.SetEcho(false);
    Require(host.LoadModule(), "the module does not load");
    fuzz::CappedDirectSound capped(device);
    host.UseSoundManager(&capped);
    host.UseVelocityScale(kOddValues[ops[0] & 15]);
    // The sound manager holds the primary buffer and the listener.
    const ULONG managerReferences = device.LiveReferences();
    Kel_DX8_SoundFile2* channel = host.CreateChannel();
    Require(channel != nullptr, "InitDLL gives no channel");

    // These stay null when their link is not made; script operation 12 tests each one before
    // changing it.
    Orv_FixedMatrix* motion = nullptr;
    Orv_ConstantValue* volume = nullptr;
    Orv_ConstantValue* speed = nullptr;
    // Bits 0 to 2 of ops[1] choose the links and bits 3 and 4 the 3D mode. For 0x0D that is motion
    // and speed without volume, then Set3D(1).
    if (ops[1] & 1) {
        host.Link(channel, 0, motion = host.AddFixedMatrix(0, 0, 0));
    }
    if (ops[1] & 2) {
        host.Link(channel, 1, volume = host.AddConstantValue(kOddValues[ops[2] & 15]));
    }
    if (ops[1] & 4) {
        host.Link(channel, 2, speed = host.AddConstantValue(kOddValues[ops[2] >> 4]));
    }
    channel->Set3D(static_cast<int>(ops[1] >> 3 & 3));
    // The signed cast lets the byte give negative repeats too: 0xFF becomes -1.
    channel->SetRepeat(static_cast<int8_t>(ops[3]));

    // The caller's block is freed right after, as a caller may.
    std::vector<uint8_t> callerBlock(image, image + size);
    channel->SetSoundBuffer(static_cast<int>(size), callerBlock.data());
    // The size does not change, so the same storage is overwritten in place; a channel that had
    // kept the pointer would go on reading 0xA5 bytes instead of its image.
    callerBlock.assign(callerBlock.size(), 0xA5);

    unsigned long time = 0;
    // The high half of a byte is the operation, the low half its argument. 0x53 is operation 5
    // with argument 3: the clock advances by 48 and DoEvent runs.
    for (size_t i = 4; i < kOperationBytes; ++i) {
        const uint8_t op = ops[i] >> 4;
        const uint8_t arg = ops[i] & 15;
        switch (op) {
        case 0:
            channel->Play();
            break;
        case 1:
            channel->Stop();
            break;
        case 2:
            channel->Pause();
            break;
        case 3:
            channel->UnPause();
            break;
        case 4:
            channel->SetCurrentPosition(kOddValues[arg]);
            break;
        case 5:
            // Time never runs backwards, but argument 0 repeats the previous time, so two events
            // can fall on the same instant. Argument 15 adds 240 and is the one that passes 1 as
            // the first parameter.
            time += arg * 16u;
            channel->DoEvent(arg == 15 ? 1 : 0, time);
            break;
        case 6:
            channel->SetVolume(kOddValues[arg]);
            break;
        case 7:
            channel->SetSpeed(kOddValues[arg]);
            break;
        case 8:
            channel->SetPan(kOddValues[arg]);
            break;
        case 9:
            // An image that builds no sound leaves no buffer, and then there is no last index to
            // act on.
            if (device.BufferCount() > 0) {
                device.ReachEnd(device.BufferCount() - 1);
            }
            break;
        case 10:
            if (device.BufferCount() > 0) {
                device.MarkLost(device.BufferCount() - 1);
                if (arg == 0) {
                    device.KeepLost(device.BufferCount() - 1, 1);
                }
            }
            break;
        case 11:
            // The argument names the method and the low two bits of the preceding byte the code.
            // After 0x22, the byte 0xB4 scripts DSERR_BUFFERLOST for Play. At the first step the
            // preceding byte is the repeat byte.
            device.Answer(kFailingMethods[arg], kFailureCodes[ops[i - 1] & 3]);
            break;
        case 12:
            // Offsets 5 and 11, wrapped at 16, give the axes different values: argument 8 sets
            // NaN, 0.999 and 0.5.
            if (motion) {
                motion->SetPosition(kOddValues[arg], kOddValues[(arg + 5) & 15], kOddValues[(arg + 11) & 15]);
            }
            if (volume) {
                volume->SetValue(kOddValues[arg]);
            }
            if (speed) {
                speed->SetValue(kOddValues[(arg + 3) & 15]);
            }
            break;
        case 13:
            // The pair is not kept in order. Argument 4 sets a minimum of 100 and a maximum of
            // 1e-30.
            channel->SetMinDist(kOddValues[arg]);
            channel->SetMaxDist(kOddValues[(arg + 7) & 15]);
            break;
        case 14:
            // Modes 0 to 4, one more than the setup can choose, followed by a Load in the middle
            // of the script.
            channel->Set3D(arg % 5);
            channel->Load();
            break;
        case 15:
            // Covers -2 to 13, so negative and zero repeats occur as well.
            channel->SetRepeat(static_cast<int>(arg) - 2);
            channel->CallChannel();
            break;
        }
        // Checked after every step, so a violation is reported at the operation that caused it.
        // The reverse is allowed: an image may stay without a sound.
        Require(channel->sound == nullptr || channel->soundData != nullptr, "a sound outlives its image");
        device.ClearLog();
    }
    // The channel must go before the count is taken, while the host still holds the manager's
    // references that the baseline includes.
    host.DestroyChannel(channel);
    Require(device.LiveReferences() == managerReferences, "a destroyed channel leaves DirectSound references");
}

} // namespace

// libFuzzer calls this once before the first input. Proving here that a plain image does build a
// sound keeps a broken setup from passing unnoticed, since every input would then just be refused.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A restore that must wait does not sleep here (the module keeps its own).
    sys::SetSleepHook([](DWORD) {});
    keepLoaded = new ModuleLibrary;
    Require(keepLoaded->Open(SoundFileModulePath()), "the module does not load");

    // A plain image builds a sound, directly and through a channel.
    const Bytes probe = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 16).data(PatternBytes(400)).bytes();
    scripted::ScriptedDirectSound device;
    SoundDevice soundDevice;
    soundDevice.directSound = &device;
    CSound* sound = nullptr;
    Require(SUCCEEDED(soundDevice.MakeSound(&sound, probe.data(), static_cast<DWORD>(probe.size()), DSBCAPS_CTRLVOLUME,
                                            DS3DALG_DEFAULT, 1)) &&
                sound,
            "MakeSound builds no sound from a plain image");
    delete sound;
    {
        // The host lives in an inner scope, so it is destroyed before the device it was given.
        ModuleHost host;
        host.engine.SetEcho(false);
        host.LoadModule();
        host.UseSoundManager(&device);
        Kel_DX8_SoundFile2* channel = host.CreateChannel();
        Require(channel != nullptr, "InitDLL gives no channel");
        channel->SetSoundBuffer(static_cast<int>(probe.size()), const_cast<uint8_t*>(probe.data()));
        Require(channel->sound != nullptr, "the channel builds no sound from a plain image");
    }
    return 0;
}

// Splits the input from its end: 100 bytes give a 68-byte image and 32 operation bytes. Ten bytes
// give an empty image, ten operation bytes and 22 zeros.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t ops[kOperationBytes] = {};
    const size_t trailer = std::min(size, kOperationBytes);
    std::memcpy(ops, data + size - trailer, trailer);
    const size_t imageSize = size - trailer;
    // An image block of exactly its size, so that a read past it is seen.
    std::vector<uint8_t> image(data, data + imageSize);

    {
        // Each drive gets a device of its own: the direct one expects its references to end at
        // zero, and lost buffers or scripted failures must not carry over to the channel.
        scripted::ScriptedDirectSound device;
        DriveSoundDirectly(device, image.data(), image.size(), ops);
    }
    scripted::ScriptedDirectSound device;
    DriveChannel(device, image.data(), image.size(), ops);
    return 0;
}
