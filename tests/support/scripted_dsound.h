// A scripted DirectSound 8 for tests: a device, its secondary and primary
// buffers, their 3D interfaces and the listener. Every call on any of them is
// recorded, in order, in one call log owned by the device:
//   device.CreateSoundBuffer(flags=0x000080E0,bytes=600,alg=GUID_NULL)
//   buffer0.Lock(0,600,0)   buffer0.Unlock(locked,600,null,0)   buffer0.SetVolume(-522)
// Answers can be scripted per method (once, n times or always, optionally
// after skipping the first calls). A scripted failure answers at once and
// changes nothing; a scripted success code runs the call and replaces DS_OK.
// The objects keep the state a minimal DirectSound keeps (memory shared by
// duplicates, status, position, volume, pan, frequency, 3D parameters) and
// count their references so tests can assert that nothing leaks.
//
// The double's own allocations are hidden from the allocation-failure hook.
#pragma once

#include "platform/dsound/dsound.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

inline constexpr int kAlways = -1;

struct CallRecord {
    std::string object; // "device", "buffer0", "buffer0.3d", "primary0", "listener"
    std::string method;
    std::string arguments;
    HRESULT result = DS_OK; // for AddRef/Release: the new reference count
    std::string Text() const { return object + "." + method + "(" + arguments + ")"; }
};

class ScriptedDirectSound;
class ScriptedBuffer;

class Scripted3DBuffer final : public IDirectSound3DBuffer {
public:
    Scripted3DBuffer(ScriptedDirectSound& device, ScriptedBuffer& owner);

    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) override;
    ULONG SF_STDCALL AddRef() override;
    ULONG SF_STDCALL Release() override;
    HRESULT SF_STDCALL GetAllParameters(DS3DBUFFER* params) override;
    HRESULT SF_STDCALL GetConeAngles(DWORD* inside, DWORD* outside) override;
    HRESULT SF_STDCALL GetConeOrientation(D3DVECTOR* orientation) override;
    HRESULT SF_STDCALL GetConeOutsideVolume(LONG* volume) override;
    HRESULT SF_STDCALL GetMaxDistance(D3DVALUE* distance) override;
    HRESULT SF_STDCALL GetMinDistance(D3DVALUE* distance) override;
    HRESULT SF_STDCALL GetMode(DWORD* mode) override;
    HRESULT SF_STDCALL GetPosition(D3DVECTOR* position) override;
    HRESULT SF_STDCALL GetVelocity(D3DVECTOR* velocity) override;
    HRESULT SF_STDCALL SetAllParameters(const DS3DBUFFER* params, DWORD apply) override;
    HRESULT SF_STDCALL SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
    HRESULT SF_STDCALL SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT SF_STDCALL SetConeOutsideVolume(LONG volume, DWORD apply) override;
    HRESULT SF_STDCALL SetMaxDistance(D3DVALUE distance, DWORD apply) override;
    HRESULT SF_STDCALL SetMinDistance(D3DVALUE distance, DWORD apply) override;
    HRESULT SF_STDCALL SetMode(DWORD mode, DWORD apply) override;
    HRESULT SF_STDCALL SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT SF_STDCALL SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

    ScriptedDirectSound& device;
    ScriptedBuffer& owner;
    std::string name;
    ULONG references = 0;
    DS3DBUFFER params{};
};

class Scripted3DListener final : public IDirectSound3DListener {
public:
    Scripted3DListener(ScriptedDirectSound& device, ScriptedBuffer& primary);

    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) override;
    ULONG SF_STDCALL AddRef() override;
    ULONG SF_STDCALL Release() override;
    HRESULT SF_STDCALL GetAllParameters(DS3DLISTENER* params) override;
    HRESULT SF_STDCALL GetDistanceFactor(D3DVALUE* factor) override;
    HRESULT SF_STDCALL GetDopplerFactor(D3DVALUE* factor) override;
    HRESULT SF_STDCALL GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override;
    HRESULT SF_STDCALL GetPosition(D3DVECTOR* position) override;
    HRESULT SF_STDCALL GetRolloffFactor(D3DVALUE* factor) override;
    HRESULT SF_STDCALL GetVelocity(D3DVECTOR* velocity) override;
    HRESULT SF_STDCALL SetAllParameters(const DS3DLISTENER* params, DWORD apply) override;
    HRESULT SF_STDCALL SetDistanceFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT SF_STDCALL SetDopplerFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT SF_STDCALL SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                      D3DVALUE zTop, DWORD apply) override;
    HRESULT SF_STDCALL SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT SF_STDCALL SetRolloffFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT SF_STDCALL SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT SF_STDCALL CommitDeferredSettings() override;

    ScriptedDirectSound& device;
    ScriptedBuffer& primary;
    std::string name = "listener";
    ULONG references = 0;
    DS3DLISTENER params{};
    int commits = 0;
};

class ScriptedBuffer final : public IDirectSoundBuffer {
public:
    ScriptedBuffer(ScriptedDirectSound& device, std::string name, DWORD flags);

    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) override;
    ULONG SF_STDCALL AddRef() override;
    ULONG SF_STDCALL Release() override;
    HRESULT SF_STDCALL GetCaps(DSBCAPS* caps) override;
    HRESULT SF_STDCALL GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT SF_STDCALL GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT SF_STDCALL GetVolume(LONG* volume) override;
    HRESULT SF_STDCALL GetPan(LONG* pan) override;
    HRESULT SF_STDCALL GetFrequency(DWORD* frequency) override;
    HRESULT SF_STDCALL GetStatus(DWORD* status) override;
    HRESULT SF_STDCALL Initialize(IDirectSound8* device, const DSBUFFERDESC* desc) override;
    HRESULT SF_STDCALL Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                            DWORD* audioBytes2, DWORD flags) override;
    HRESULT SF_STDCALL Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SF_STDCALL SetCurrentPosition(DWORD newPosition) override;
    HRESULT SF_STDCALL SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SF_STDCALL SetVolume(LONG volume) override;
    HRESULT SF_STDCALL SetPan(LONG pan) override;
    HRESULT SF_STDCALL SetFrequency(DWORD frequency) override;
    HRESULT SF_STDCALL Stop() override;
    HRESULT SF_STDCALL Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) override;
    HRESULT SF_STDCALL Restore() override;

    // Status bits as GetStatus reports them.
    DWORD Status() const;
    // The format's bytes read as a WAVEFORMATEX (18 + cbSize bytes).
    const WAVEFORMATEX* Format() const;
    bool Primary() const { return (flags & DSBCAPS_PRIMARYBUFFER) != 0; }

    ScriptedDirectSound& device;
    std::string name;
    DWORD flags;
    ULONG references = 0;
    std::shared_ptr<std::vector<uint8_t>> memory; // shared with duplicates
    std::vector<uint8_t> format;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    DWORD position = 0;
    LONG volume = DSBVOLUME_MAX;
    LONG pan = DSBPAN_CENTER;
    DWORD frequency = 0;
    DWORD lastPlayPriority = 0;
    // The range handed out by the Lock not yet unlocked.
    void* lockedFirst = nullptr;
    DWORD lockedFirstBytes = 0;
    void* lockedSecond = nullptr;
    DWORD lockedSecondBytes = 0;
    int locks = 0;
    int unlocks = 0;
    std::unique_ptr<Scripted3DBuffer> buffer3D;
    std::unique_ptr<Scripted3DListener> listener;
};

class ScriptedDirectSound : public IDirectSound8 {
public:
    ScriptedDirectSound();
    ~ScriptedDirectSound();
    ScriptedDirectSound(const ScriptedDirectSound&) = delete;
    ScriptedDirectSound& operator=(const ScriptedDirectSound&) = delete;

    HRESULT SF_STDCALL QueryInterface(REFIID riid, void** object) override;
    ULONG SF_STDCALL AddRef() override;
    ULONG SF_STDCALL Release() override;
    HRESULT SF_STDCALL CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                         IUnknown* outer) override;
    HRESULT SF_STDCALL GetCaps(DSCAPS* caps) override;
    HRESULT SF_STDCALL DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;
    HRESULT SF_STDCALL SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT SF_STDCALL Compact() override;
    HRESULT SF_STDCALL GetSpeakerConfig(DWORD* config) override;
    HRESULT SF_STDCALL SetSpeakerConfig(DWORD config) override;
    HRESULT SF_STDCALL Initialize(const GUID* device) override;
    HRESULT SF_STDCALL VerifyCertification(DWORD* certified) override;

    // ---- Script -------------------------------------------------------
    // target is "Method" (any object) or "object.Method". The first `skip`
    // matching calls are left alone; then `times` calls (kAlways: all) answer
    // code.
    void Answer(const std::string& target, HRESULT code, int times = 1, int skip = 0);
    // QueryInterface for the 3D buffer interface answers E_NOINTERFACE.
    void Refuse3DInterface() { refuse3D = true; }
    // DirectSound takes the buffer's memory: status lost, not playing, the
    // samples overwritten (shared memory: the duplicates lose them too).
    void MarkLost(std::size_t index);
    // Restore on that buffer answers DSERR_BUFFERLOST the next `times` calls.
    void KeepLost(std::size_t index, int times) { Answer(BufferName(index) + ".Restore", DSERR_BUFFERLOST, times); }
    // A playing, non-looping buffer reaches its end: it stops at position 0.
    // Answers whether the buffer was playing such a sound.
    bool ReachEnd(std::size_t index);
    // sys::Sleep calls are recorded in this log as "system.Sleep(ms)" until
    // this device is destroyed.
    void RecordSleeps();
    // The next `times` successful calls of "CreateSoundBuffer" or
    // "DuplicateSoundBuffer" answer their success but hand out null, as a
    // broken driver might; the buffer they made is dropped unseen.
    void HandOutNothing(const std::string& method, int times = 1);

    // ---- Inspection ---------------------------------------------------
    const std::vector<CallRecord>& Log() const { return log; }
    std::vector<std::string> Calls() const;
    // Only the calls of these methods (names without object).
    std::vector<std::string> Calls(const std::vector<std::string>& methods) const;
    // Every call except AddRef, Release and QueryInterface.
    std::vector<std::string> CallsWithoutReferences() const;
    std::size_t Count(const std::string& method) const;
    void ClearLog() { log.clear(); }

    std::size_t BufferCount() const { return buffers.size(); }
    ScriptedBuffer& Buffer(std::size_t index) { return *buffers.at(index); }
    std::size_t PrimaryCount() const { return primaries.size(); }
    ScriptedBuffer& Primary(std::size_t index) { return *primaries.at(index); }
    static std::string BufferName(std::size_t index) { return "buffer" + std::to_string(index); }
    // The descriptions that CreateSoundBuffer received, as given.
    std::vector<DSBUFFERDESC> descriptions;
    // References held on buffers, 3D buffers and the listener (not on the
    // device itself).
    ULONG LiveReferences() const;
    ULONG deviceReferences = 1;
    int sleeps = 0;

    // ---- Used by the objects ------------------------------------------
    std::optional<HRESULT> Scripted(const std::string& object, const std::string& method);
    void Record(const std::string& object, const std::string& method, const std::string& arguments, HRESULT result);
    // Runs body unless the script answers a failure first; records the call.
    template <typename Body>
    HRESULT Run(const std::string& object, ULONG references, const char* method, const std::string& arguments,
                Body body);
    ScriptedBuffer* Find(IDirectSoundBuffer* buffer);
    bool refuse3D = false;

private:
    struct Rule {
        std::string object; // empty: any
        std::string method;
        HRESULT code;
        int times;
        int skip;
    };
    std::vector<Rule> rules;
    std::vector<CallRecord> log;
    std::vector<std::unique_ptr<ScriptedBuffer>> buffers;
    std::vector<std::unique_ptr<ScriptedBuffer>> primaries;
    bool recordingSleeps = false;
    int createsHandingOutNothing = 0;
    int duplicatesHandingOutNothing = 0;
    // Drops what a successful call stored in out when it is to hand out nothing.
    void DropIfHandingOutNothing(int& count, HRESULT result, IDirectSoundBuffer** out);
};

// Text of an HRESULT: the DirectSound or system name when known, else hex.
std::string CodeName(HRESULT code);

} // namespace scripted
