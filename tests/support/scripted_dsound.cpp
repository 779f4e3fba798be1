/*
 * Plays the part of a DirectSound device, its buffers and their 3D interfaces in memory, and logs
 * what is called on them. Most methods pause the allocation hook, describe their arguments as text
 * and pass a body to ScriptedDirectSound::Run, which consults the rules set by Answer, runs the
 * body unless a failure is scripted, and records the result. The device owns the buffers it makes
 * and keeps them after their last Release, so a test can still inspect them and late calls can be
 * reported. Reference counts are plain numbers that never free anything.
 */
#include "tests/support/scripted_dsound.h"

#include "platform/system/file_system.h"
#include "tests/support/alloc_failure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <type_traits>

namespace scripted {
namespace {

// What a lost buffer's memory holds until it is refilled.
constexpr uint8_t kLostMemoryByte = 0xA5;

// The sleep hook is a plain function without a context argument, so the device that records is
// found through this pointer. It holds one device at a time.
ScriptedDirectSound* sleepRecorder = nullptr;

// Installed by RecordSleeps. Counts the sleep and logs it under the object name "system", so
// sleeps appear in order among the sound calls.
void RecordSleep(DWORD milliseconds)
{
    if (!sleepRecorder) {
        return;
    }
    // Building and storing the log entry allocates; paused, that is neither counted nor failed in
    // place of the code under test.
    alloc_failure::PauseScope pause;
    ++sleepRecorder->sleeps;
    sleepRecorder->Record("system", "Sleep", std::to_string(milliseconds), DS_OK);
}

// Pads to eight digits, so 255 reads 0x000000FF.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// %g keeps six significant digits and drops trailing zeros: 1.0 reads "1" and 0.25 reads "0.25".
// Values that differ only beyond the sixth digit read the same in the log.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Addresses change from run to run, so the log shows only what a pointer is. Null is tested first;
// otherwise a null pointer would read "locked" whenever nothing is locked.
std::string Pointer(const void* pointer, const void* locked = nullptr)
{
    if (!pointer) {
        return "null";
    }
    return pointer == locked ? "locked" : "ptr";
}

// The comma depends on what has been written so far, not on the part's index: {"a","","b"} gives
// "a,,b", but {"","a"} gives just "a".
std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) {
            out += ",";
        }
        out += part;
    }
    return out;
}

// Gives known ids their symbolic name so that expected logs stay readable; other ids are written
// out in braces.
std::string GuidName(const GUID& guid)
{
    if (guid == GUID_NULL) {
        return "GUID_NULL";
    }
    if (guid == DS3DALG_NO_VIRTUALIZATION) {
        return "DS3DALG_NO_VIRTUALIZATION";
    }
    if (guid == DS3DALG_HRTF_FULL) {
        return "DS3DALG_HRTF_FULL";
    }
    if (guid == DS3DALG_HRTF_LIGHT) {
        return "DS3DALG_HRTF_LIGHT";
    }
    if (guid == IID_IUnknown) {
        return "IID_IUnknown";
    }
    if (guid == IID_IDirectSound8) {
        return "IID_IDirectSound8";
    }
    if (guid == IID_IDirectSound) {
        return "IID_IDirectSound";
    }
    if (guid == IID_IDirectSoundBuffer) {
        return "IID_IDirectSoundBuffer";
    }
    if (guid == IID_IDirectSoundBuffer8) {
        return "IID_IDirectSoundBuffer8";
    }
    if (guid == IID_IDirectSound3DBuffer) {
        return "IID_IDirectSound3DBuffer";
    }
    if (guid == IID_IDirectSound3DListener) {
        return "IID_IDirectSound3DListener";
    }
    // The braced form takes 38 characters and a terminator, which fits in 48.
    char text[48];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string Vector(D3DVALUE x, D3DVALUE y, D3DVALUE z)
{
    return Join({Number(x), Number(y), Number(z)});
}

// The state a new 3D buffer starts with. Position and velocity are not named here: the empty
// braces set them to zero.
DS3DBUFFER Default3DBuffer()
{
    DS3DBUFFER params{};
    params.dwSize = sizeof(DS3DBUFFER);
    params.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    params.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    params.vConeOrientation = {0, 0, 1};
    params.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    params.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    params.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    params.dwMode = DS3DMODE_NORMAL;
    return params;
}

// The state a new listener starts with: at the origin and at rest through the empty braces, facing
// along +z with +y up.
DS3DLISTENER DefaultListener()
{
    DS3DLISTENER params{};
    params.dwSize = sizeof(DS3DLISTENER);
    params.vOrientFront = {0, 0, 1};
    params.vOrientTop = {0, 1, 0};
    params.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    params.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    params.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    return params;
}

// Deferred and immediate are both accepted, and the setters store the value at once in either
// case. The apply argument shows up in the log, not in when params change.
bool ValidApply(DWORD apply)
{
    return apply == DS3D_IMMEDIATE || apply == DS3D_DEFERRED;
}

// A getter's body: `value` through `out`, or DSERR_INVALIDPARAM for a null `out`.
template <typename T> HRESULT CopyOut(T* out, const std::type_identity_t<T>& value)
{
    if (!out) {
        return DSERR_INVALIDPARAM;
    }
    *out = value;
    return DS_OK;
}

// A control's getter: as CopyOut, but DSERR_CONTROLUNAVAIL for a buffer made
// without the control.
template <typename T> HRESULT ControlOut(T* out, DWORD flags, DWORD control, const std::type_identity_t<T>& value)
{
    // The pointer is tested before the control, so a null out on a buffer without the control
    // answers DSERR_INVALIDPARAM, not DSERR_CONTROLUNAVAIL.
    if (!out) {
        return DSERR_INVALIDPARAM;
    }
    if (!(flags & control)) {
        return DSERR_CONTROLUNAVAIL;
    }
    *out = value;
    return DS_OK;
}

// A setter's body: `value` into `field` when the arguments are valid, else
// DSERR_INVALIDPARAM and nothing changes.
template <typename T> HRESULT Store(bool valid, T& field, const std::type_identity_t<T>& value)
{
    if (!valid) {
        return DSERR_INVALIDPARAM;
    }
    // T is deduced from the field alone, since type_identity_t shuts the value out of deduction.
    // That is what lets callers pass a braced {x, y, z} for a vector field.
    field = value;
    return DS_OK;
}

// AddRef and Release of a scripted object: recorded with the new count; a
// call on an object already at zero fails the test.
template <typename Object> ULONG RecordAddRef(Object& object)
{
    alloc_failure::PauseScope pause;
    // The misuse is reported, yet the count still goes up and the call is logged, so the test runs
    // on and shows what followed.
    if (object.references == 0) {
        ADD_FAILURE() << object.name << ".AddRef called after its last Release";
    }
    // The new count travels in the record's result field, which is why it is cast to HRESULT.
    object.device.Record(object.name, "AddRef", "", static_cast<HRESULT>(++object.references));
    return object.references;
}

template <typename Object> ULONG RecordRelease(Object& object)
{
    alloc_failure::PauseScope pause;
    if (object.references == 0) {
        ADD_FAILURE() << object.name << " released once too often";
        // Returns before the decrement: the count is unsigned and would wrap from 0 to its largest
        // value. The extra Release is therefore not logged either.
        return 0;
    }
    object.device.Record(object.name, "Release", "", static_cast<HRESULT>(--object.references));
    return object.references;
}

// QueryInterface of a 3D interface: itself for IUnknown and `ownId`, and the
// buffer it belongs to for IDirectSoundBuffer.
template <typename Interface, typename Object>
HRESULT QueryThisOrBuffer(Object& self, REFIID ownId, ScriptedBuffer& buffer, REFIID riid, void** object)
{
    alloc_failure::PauseScope pause;
    // Cleared before Run, not in the body, because a scripted failure skips the body and the
    // caller must still find null.
    if (object) {
        *object = nullptr;
    }
    return self.device.Run(self.name, self.references, "QueryInterface", GuidName(riid), [&]() -> HRESULT {
        if (!object) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == ownId) {
            // Raises the count without an AddRef entry; the log shows just the QueryInterface.
            // Comparing logged AddRef and Release calls one to one therefore does not balance,
            // while LiveReferences does.
            ++self.references;
            *object = static_cast<Interface*>(&self);
            return DS_OK;
        }
        if (riid == IID_IDirectSoundBuffer) {
            // The new reference belongs to the buffer, so it has to be released through the buffer
            // and not through the 3D interface that was asked.
            ++buffer.references;
            *object = static_cast<IDirectSoundBuffer*>(&buffer);
            return DS_OK;
        }
        return E_NOINTERFACE;
    });
}

} // namespace

// Searches the table from the top and answers the first entry with this value, so if two names
// share a value the earlier one is used. A code outside the table comes back as eight hex digits.
std::string CodeName(HRESULT code)
{
    struct Name {
        HRESULT code;
        const char* text;
    };
    static const Name names[] = {
        {DS_OK, "DS_OK"},
        {S_FALSE, "S_FALSE"},
        {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION"},
        {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
        {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
        {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {DSERR_GENERIC, "DSERR_GENERIC"},
        {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
        {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},
        {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
        {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
        {DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO"},
        {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
        {DSERR_NOINTERFACE, "E_NOINTERFACE"},
        {DSERR_ACCESSDENIED, "DSERR_ACCESSDENIED"},
        {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMALL"},
        {DSERR_DS8_REQUIRED, "DSERR_DS8_REQUIRED"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {E_POINTER, "E_POINTER"},
    };
    for (const Name& name : names) {
        if (name.code == code) {
            return name.text;
        }
    }
    return Hex(static_cast<uint32_t>(code));
}

// ---- Device ---------------------------------------------------------------

ScriptedDirectSound::ScriptedDirectSound() = default;

ScriptedDirectSound::~ScriptedDirectSound()
{
    // The hook and sleepRecorder would otherwise outlive this object, and the next sleep would
    // write into a destroyed log. A device that never recorded leaves both alone.
    if (recordingSleeps) {
        sys::SetSleepHook(nullptr);
        sleepRecorder = nullptr;
    }
}

// The common path of the scripted calls. A scripted failure answers without running the body, so
// nothing changes. A scripted success code lets the body run and replaces its result only if that
// succeeded. With DS_NO_VIRTUALIZATION scripted for CreateSoundBuffer, the buffer is really made
// and the caller gets that code, but bad arguments still answer the body's own error.
template <typename Body>
HRESULT ScriptedDirectSound::Run(const std::string& object, ULONG references, const char* method,
                                 const std::string& arguments, Body body)
{
    // Reported as a test failure, but the call goes on; the object still exists because the device
    // keeps it.
    if (references == 0) {
        ADD_FAILURE() << object << "." << method << " called after its last Release";
    }
    // Looked up before the body runs, so the rule's use is spent even when the body then fails and
    // a scripted success code is dropped.
    std::optional<HRESULT> scripted = Scripted(object, method);
    HRESULT result;
    if (scripted && FAILED(*scripted)) {
        result = *scripted;
    } else {
        result = body();
        if (scripted && SUCCEEDED(result)) {
            result = *scripted;
        }
    }
    // Recorded last, so that the log holds the code the caller really receives.
    Record(object, method, arguments, result);
    return result;
}

// Walks the rules in the order they were added and answers the first that applies. An empty object
// name matches any object. With times 1 and skip 2, the first two matching calls pass, the third
// gets the code, and from then on times is 0 and the rule is passed over.
std::optional<HRESULT> ScriptedDirectSound::Scripted(const std::string& object, const std::string& method)
{
    for (Rule& rule : rules) {
        if (rule.method != method || (!rule.object.empty() && rule.object != object) || rule.times == 0) {
            continue;
        }
        // A rule still skipping uses up one skip and lets the search go on, so a later rule may
        // answer this same call.
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        // A negative times is never counted down, so such a rule keeps answering.
        if (rule.times > 0) {
            --rule.times;
        }
        return rule.code;
    }
    return std::nullopt;
}

// Appending allocates. This method does not pause the hook itself; its callers here already hold a
// PauseScope.
void ScriptedDirectSound::Record(const std::string& object, const std::string& method, const std::string& arguments,
                                 HRESULT result)
{
    log.push_back(CallRecord{object, method, arguments, result});
}

void ScriptedDirectSound::Answer(const std::string& target, HRESULT code, int times, int skip)
{
    alloc_failure::PauseScope pause;
    // Splits at the last dot because the object name may hold dots itself: "primary0.3d.SetMode"
    // means object "primary0.3d" and method "SetMode". Without a dot the whole text is the method
    // and the rule holds for all objects.
    std::size_t dot = target.rfind('.');
    Rule rule{dot == std::string::npos ? "" : target.substr(0, dot),
              dot == std::string::npos ? target : target.substr(dot + 1), code, times, skip};
    rules.push_back(rule);
}

// Puts a buffer into the lost state directly, without a log entry. It stops playing, and its
// memory is overwritten so that a test can tell whether the code refilled it after Restore.
void ScriptedDirectSound::MarkLost(std::size_t index)
{
    ScriptedBuffer& buffer = Buffer(index);
    buffer.lost = true;
    buffer.playing = false;
    buffer.looping = false;
    // Duplicates hold the same vector, so they see these bytes too; the lost flag is set on this
    // buffer alone.
    std::fill(buffer.memory->begin(), buffer.memory->end(), kLostMemoryByte);
}

// Stands in for time passing: Play does not move the cursor, so a test calls this to let a sound
// run out. False means there was no end to reach, because the buffer was stopped or looping.
// Nothing is logged.
bool ScriptedDirectSound::ReachEnd(std::size_t index)
{
    ScriptedBuffer& buffer = Buffer(index);
    if (!buffer.playing || buffer.looping) {
        return false;
    }
    buffer.playing = false;
    buffer.position = 0;
    return true;
}

void ScriptedDirectSound::RecordSleeps()
{
    recordingSleeps = true;
    // Set before the hook is installed, since RecordSleep ignores calls while no recorder is set.
    sleepRecorder = this;
    sys::SetSleepHook(RecordSleep);
}

std::vector<std::string> ScriptedDirectSound::Calls() const
{
    std::vector<std::string> out;
    for (const CallRecord& record : log) {
        out.push_back(record.Text());
    }
    return out;
}

// Keeps the order of the log, not that of the given list. Names must match exactly, and an empty
// list selects nothing.
std::vector<std::string> ScriptedDirectSound::Calls(const std::vector<std::string>& methods) const
{
    std::vector<std::string> out;
    for (const CallRecord& record : log) {
        if (std::find(methods.begin(), methods.end(), record.method) != methods.end()) {
            out.push_back(record.Text());
        }
    }
    return out;
}

// Leaves out the reference bookkeeping, so a test can compare the sound calls without depending on
// how often interfaces are queried, held and released.
std::vector<std::string> ScriptedDirectSound::CallsWithoutReferences() const
{
    std::vector<std::string> out;
    for (const CallRecord& record : log) {
        if (record.method != "AddRef" && record.method != "Release" && record.method != "QueryInterface") {
            out.push_back(record.Text());
        }
    }
    return out;
}

// Counts by method name across all objects, with failed calls included: a Play refused on one
// buffer and a Play accepted on another make 2.
std::size_t ScriptedDirectSound::Count(const std::string& method) const
{
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const CallRecord& record) { return record.method == method; }));
}

// Adds up the counts of buffers, primaries and the 3D interfaces made for them. Fully released
// objects are still listed and add 0, so a total of 0 means all of these were given back. The
// device's own count is not part of the sum.
ULONG ScriptedDirectSound::LiveReferences() const
{
    ULONG total = 0;
    for (const auto* list : {&buffers, &primaries}) {
        for (const auto& buffer : *list) {
            total += buffer->references;
            if (buffer->buffer3D) {
                total += buffer->buffer3D->references;
            }
            if (buffer->listener) {
                total += buffer->listener->references;
            }
        }
    }
    return total;
}

// Compares addresses without reading through the pointer, so a pointer that is not from this
// device simply gives null. Released buffers are still found, since they stay in the lists.
ScriptedBuffer* ScriptedDirectSound::Find(IDirectSoundBuffer* buffer)
{
    for (const auto* list : {&buffers, &primaries}) {
        for (const auto& candidate : *list) {
            if (candidate.get() == buffer) {
                return candidate.get();
            }
        }
    }
    return nullptr;
}

HRESULT ScriptedDirectSound::QueryInterface(REFIID riid, void** object)
{
    alloc_failure::PauseScope pause;
    return Run("device", deviceReferences, "QueryInterface", GuidName(riid), [&]() -> HRESULT {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        // The older IDirectSound id is accepted as well; all three ids answer the same object
        // through its IDirectSound8 interface.
        if (riid != IID_IUnknown && riid != IID_IDirectSound8 && riid != IID_IDirectSound) {
            return E_NOINTERFACE;
        }
        ++deviceReferences;
        *object = static_cast<IDirectSound8*>(this);
        return DS_OK;
    });
}

// Logged under the fixed name "device", with the new count in the result field as for the other
// objects.
ULONG ScriptedDirectSound::AddRef()
{
    alloc_failure::PauseScope pause;
    Record("device", "AddRef", "", static_cast<HRESULT>(++deviceReferences));
    return deviceReferences;
}

ULONG ScriptedDirectSound::Release()
{
    alloc_failure::PauseScope pause;
    // Stops before the decrement for the same reason as RecordRelease. Reaching zero does not
    // delete the device, whose lifetime is the test's business.
    if (deviceReferences == 0) {
        ADD_FAILURE() << "device released once too often";
        return 0;
    }
    Record("device", "Release", "", static_cast<HRESULT>(--deviceReferences));
    return deviceReferences;
}

// Checks the description in steps, and the order decides which error a call with several mistakes
// gets: the structure first, then aggregation, then the primary or secondary rules. A buffer is
// made and listed only after all checks pass, so a refused call leaves no buffer behind.
HRESULT ScriptedDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer)
{
    alloc_failure::PauseScope pause;
    std::string arguments = "null";
    if (desc) {
        arguments = Join({"flags=" + Hex(desc->dwFlags), "bytes=" + std::to_string(desc->dwBufferBytes),
                          "alg=" + GuidName(desc->guid3DAlgorithm)});
    }
    if (desc) {
        // Kept before the call is judged, so refused and scripted-to-fail requests can be
        // inspected too. A null description adds no entry.
        descriptions.push_back(*desc);
    }
    // Outside the body, so that the caller also finds null after a scripted failure.
    if (buffer) {
        *buffer = nullptr;
    }
    const HRESULT result = Run("device", deviceReferences, "CreateSoundBuffer", arguments, [&]() -> HRESULT {
        if (!desc || !buffer || desc->dwSize != sizeof(DSBUFFERDESC)) {
            return DSERR_INVALIDPARAM;
        }
        if (outer) {
            return DSERR_NOAGGREGATION;
        }
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer brings neither a format nor a size of its own, so giving either is
            // an error.
            if (desc->lpwfxFormat || desc->dwBufferBytes != 0) {
                return DSERR_INVALIDPARAM;
            }
            auto primary =
                std::make_unique<ScriptedBuffer>(*this, "primary" + std::to_string(primaries.size()), desc->dwFlags);
            // The caller's first reference. The list owns the object, so a count of zero later
            // marks it as released without destroying it.
            primary->references = 1;
            *buffer = primary.get();
            primaries.push_back(std::move(primary));
            return DS_OK;
        }
        const WAVEFORMATEX* format = desc->lpwfxFormat;
        // Secondary buffers are the reverse of primaries: a format is required and the size must
        // lie between DSBSIZE_MIN and DSBSIZE_MAX, both included.
        if (!format || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
            return DSERR_INVALIDPARAM;
        }
        if (format->nChannels == 0 || format->nSamplesPerSec == 0 || format->nBlockAlign == 0) {
            return DSERR_BADFORMAT;
        }
        // DirectSound 8 plays no coded samples: mu-law, A-law and ADPCM are refused.
        const WORD tag = format->wFormatTag;
        if (tag == WAVE_FORMAT_MULAW || tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_IMA_ADPCM ||
            tag == WAVE_FORMAT_ADPCM) {
            return DSERR_BADFORMAT;
        }
        bool is3D = (desc->dwFlags & DSBCAPS_CTRL3D) != 0;
        // A 3D algorithm makes sense only together with DSBCAPS_CTRL3D; without that flag the id
        // must be GUID_NULL.
        if (!is3D && desc->guid3DAlgorithm != GUID_NULL) {
            return DSERR_INVALIDPARAM;
        }
        // 3D buffers take mono sound only, so a stereo format with DSBCAPS_CTRL3D is refused.
        if (is3D && format->nChannels != 1) {
            return DSERR_INVALIDPARAM;
        }
        // Named by its place in the list. Buffers are not removed from it and duplicates join the
        // same list, so numbers are not reused and follow the order of creation.
        auto created = std::make_unique<ScriptedBuffer>(*this, BufferName(buffers.size()), desc->dwFlags);
        const uint8_t* formatBytes = reinterpret_cast<const uint8_t*>(format);
        // cbSize is trusted only for formats other than PCM, because PCM callers may leave it
        // unset. With an 18-byte WAVEFORMATEX, an extensible format with cbSize 22 is kept as 40
        // bytes, and PCM as 18.
        std::size_t formatSize = sizeof(WAVEFORMATEX) + (format->wFormatTag == WAVE_FORMAT_PCM ? 0 : format->cbSize);
        created->format.assign(formatBytes, formatBytes + formatSize);
        if (format->wFormatTag == WAVE_FORMAT_PCM) {
            // The copy holds no extra bytes for PCM, so its cbSize must say 0; otherwise a reader
            // would look past the end of the stored format.
            reinterpret_cast<WAVEFORMATEX*>(created->format.data())->cbSize = 0;
        }
        created->memory = std::make_shared<std::vector<uint8_t>>(desc->dwBufferBytes, 0);
        created->frequency = format->nSamplesPerSec;
        created->references = 1;
        *buffer = created.get();
        // The raw pointer was handed to the caller before this move empties created; the buffer
        // object itself does not move.
        buffers.push_back(std::move(created));
        return DS_OK;
    });
    // Runs after Run has settled and logged the code, so the log shows a success while the caller
    // is left with a null pointer.
    DropIfHandingOutNothing(createsHandingOutNothing, result, buffer);
    return result;
}

// Sets how many successful calls will hand out null. Only the name "DuplicateSoundBuffer" selects
// the duplicate counter; any other name sets the one for CreateSoundBuffer. A new value replaces
// what was left of the old one.
void ScriptedDirectSound::HandOutNothing(const std::string& method, int times)
{
    (method == "DuplicateSoundBuffer" ? duplicatesHandingOutNothing : createsHandingOutNothing) = times;
}

void ScriptedDirectSound::DropIfHandingOutNothing(int& count, HRESULT result, IDirectSoundBuffer** out)
{
    // Failed calls do not use up the count. With a count of 1, a failed create leaves it at 1, the
    // next successful one hands out null, and the one after that is normal.
    if (count == 0 || FAILED(result) || !out || !*out) {
        return;
    }
    --count;
    if (ScriptedBuffer* made = Find(*out)) {
        // The caller never gets this pointer and cannot release it, so its reference is taken back
        // here; otherwise LiveReferences would report a leak.
        made->references = 0;
    }
    *out = nullptr;
}

HRESULT ScriptedDirectSound::GetCaps(DSCAPS* caps)
{
    alloc_failure::PauseScope pause;
    return Run("device", deviceReferences, "GetCaps", "", [&]() -> HRESULT {
        if (!caps || caps->dwSize != sizeof(DSCAPS)) {
            return DSERR_INVALIDPARAM;
        }
        std::memset(caps, 0, sizeof(DSCAPS));
        // Written again because the memset has just wiped the size the caller had filled in.
        caps->dwSize = sizeof(DSCAPS);
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    });
}

HRESULT ScriptedDirectSound::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate)
{
    alloc_failure::PauseScope pause;
    // Looked up before Run because the log names the source buffer. A pointer from elsewhere is
    // logged as "ptr", or "null", and then refused.
    ScriptedBuffer* source = Find(original);
    if (duplicate) {
        *duplicate = nullptr;
    }
    const HRESULT result =
        Run("device", deviceReferences, "DuplicateSoundBuffer", source ? source->name : Pointer(original),
            [&]() -> HRESULT {
                if (!source || !duplicate || source->Primary()) {
                    return DSERR_INVALIDPARAM;
                }
                // The list still holds fully released buffers, so Find succeeds for them and this
                // check has to turn them away.
                if (source->references == 0) {
                    return DSERR_INVALIDCALL;
                }
                auto copy = std::make_unique<ScriptedBuffer>(*this, BufferName(buffers.size()), source->flags);
                // Shares the sample memory instead of copying it: bytes written through one buffer
                // are seen by the other. The format is a copy, and so are frequency, volume and
                // pan, which can then differ between the two. Playing state, cursor and 3D
                // settings are not taken over.
                copy->memory = source->memory;
                copy->format = source->format;
                copy->frequency = source->frequency;
                copy->volume = source->volume;
                copy->pan = source->pan;
                copy->references = 1;
                *duplicate = copy.get();
                buffers.push_back(std::move(copy));
                return DS_OK;
            });
    DropIfHandingOutNothing(duplicatesHandingOutNothing, result, duplicate);
    return result;
}

// Accepts the levels from DSSCL_NORMAL to DSSCL_WRITEPRIMARY. The level is logged but not stored,
// so it has no effect on later calls; the window appears just as "ptr" or "null".
HRESULT ScriptedDirectSound::SetCooperativeLevel(HWND window, DWORD level)
{
    alloc_failure::PauseScope pause;
    return Run(
        "device", deviceReferences, "SetCooperativeLevel", Join({Pointer(window), std::to_string(level)}),
        [&]() -> HRESULT { return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM; });
}

HRESULT ScriptedDirectSound::Compact()
{
    alloc_failure::PauseScope pause;
    return Run("device", deviceReferences, "Compact", "", [] { return DS_OK; });
}

HRESULT ScriptedDirectSound::GetSpeakerConfig(DWORD* config)
{
    alloc_failure::PauseScope pause;
    return Run("device", deviceReferences, "GetSpeakerConfig", "", [&]() -> HRESULT {
        if (!config) {
            return DSERR_INVALIDPARAM;
        }
        *config = 0;
        return DS_OK;
    });
}

// The value goes into the log and is not kept, so GetSpeakerConfig goes on answering 0.
HRESULT ScriptedDirectSound::SetSpeakerConfig(DWORD config)
{
    alloc_failure::PauseScope pause;
    return Run("device", deviceReferences, "SetSpeakerConfig", Hex(config), [] { return DS_OK; });
}

HRESULT ScriptedDirectSound::Initialize(const GUID*)
{
    alloc_failure::PauseScope pause;
    // The body fails by design, and Run does not let a scripted success code override a failure.
    // Only a scripted failure can change this answer.
    return Run("device", deviceReferences, "Initialize", "", [] { return DSERR_ALREADYINITIALIZED; });
}

HRESULT ScriptedDirectSound::VerifyCertification(DWORD* certified)
{
    alloc_failure::PauseScope pause;
    return Run("device", deviceReferences, "VerifyCertification", "", [&]() -> HRESULT {
        if (!certified) {
            return DSERR_INVALIDPARAM;
        }
        *certified = 0;
        return DS_OK;
    });
}

// ---- Buffer ---------------------------------------------------------------

ScriptedBuffer::ScriptedBuffer(ScriptedDirectSound& device, std::string name, DWORD flags)
    : device(device), name(std::move(name)), flags(flags), memory(std::make_shared<std::vector<uint8_t>>())
{
}

// Builds the status word from the three flags, so a looping sound reports DSBSTATUS_PLAYING and
// DSBSTATUS_LOOPING together.
DWORD ScriptedBuffer::Status() const
{
    DWORD status = 0;
    if (playing) {
        status |= DSBSTATUS_PLAYING;
    }
    if (looping) {
        status |= DSBSTATUS_LOOPING;
    }
    if (lost) {
        status |= DSBSTATUS_BUFFERLOST;
    }
    return status;
}

// Reads the stored bytes as a format header. Primary buffers made by CreateSoundBuffer have no
// stored bytes, so callers must expect null for them.
const WAVEFORMATEX* ScriptedBuffer::Format() const
{
    return format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(format.data());
}

HRESULT ScriptedBuffer::QueryInterface(REFIID riid, void** object)
{
    alloc_failure::PauseScope pause;
    if (object) {
        *object = nullptr;
    }
    return device.Run(name, references, "QueryInterface", GuidName(riid), [&]() -> HRESULT {
        if (!object) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
            ++references;
            *object = static_cast<IDirectSoundBuffer*>(this);
            return DS_OK;
        }
        bool has3D = (flags & DSBCAPS_CTRL3D) != 0;
        // A 3D interface is given only to a secondary buffer made with DSBCAPS_CTRL3D. Setting
        // refuse3D on the device makes the query fail as if the buffer had none.
        if (riid == IID_IDirectSound3DBuffer && has3D && !Primary() && !device.refuse3D) {
            // Made at the first query and then kept, so later queries answer the same object with
            // the settings it already has, even after its count went back to zero.
            if (!buffer3D) {
                buffer3D = std::make_unique<Scripted3DBuffer>(device, *this);
            }
            // The interface has a count of its own: releasing the buffer does not release it, nor
            // the other way round.
            ++buffer3D->references;
            *object = static_cast<IDirectSound3DBuffer*>(buffer3D.get());
            return DS_OK;
        }
        // The listener hangs on the primary buffer, and only on one made with DSBCAPS_CTRL3D. It
        // too is made once and reused.
        if (riid == IID_IDirectSound3DListener && has3D && Primary()) {
            if (!listener) {
                listener = std::make_unique<Scripted3DListener>(device, *this);
            }
            ++listener->references;
            *object = static_cast<IDirectSound3DListener*>(listener.get());
            return DS_OK;
        }
        return E_NOINTERFACE;
    });
}

ULONG ScriptedBuffer::AddRef()
{
    return RecordAddRef(*this);
}

ULONG ScriptedBuffer::Release()
{
    const ULONG left = RecordRelease(*this);
    // The last Release silences the buffer. The object stays in the device's list, so a test can
    // still read its state and see that it stopped.
    if (left == 0) {
        playing = looping = false;
    }
    return left;
}

HRESULT ScriptedBuffer::GetCaps(DSBCAPS* caps)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetCaps", "", [&]() -> HRESULT {
        if (!caps || caps->dwSize != sizeof(DSBCAPS)) {
            return DSERR_INVALIDPARAM;
        }
        caps->dwFlags = flags;
        // Taken from the memory itself, so a duplicate reports the size of the buffer it was made
        // from. A primary has empty memory and reports 0.
        caps->dwBufferBytes = static_cast<DWORD>(memory->size());
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    });
}

// Both cursors answer the same stored position, and either pointer may be null. Play does not
// advance it, so code under test sees a fixed position unless something sets it.
HRESULT ScriptedBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetCurrentPosition", "", [&]() -> HRESULT {
        // Tested before anything is written, so on a lost buffer the caller's variables keep their
        // old values.
        if (lost) {
            return DSERR_BUFFERLOST;
        }
        if (playCursor) {
            *playCursor = position;
        }
        if (writeCursor) {
            *writeCursor = position;
        }
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::GetFormat(WAVEFORMATEX* out, DWORD sizeAllocated, DWORD* sizeWritten)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetFormat", std::to_string(sizeAllocated), [&]() -> HRESULT {
        // Either pointer may be null, but not both. With a null out the call answers the full
        // size, which lets a caller ask first and allocate after.
        if (!out && !sizeWritten) {
            return DSERR_INVALIDPARAM;
        }
        DWORD size = static_cast<DWORD>(format.size());
        if (out) {
            // Copies no more than the caller has room for: with 18 bytes stored and 16 allocated,
            // 16 are copied and 16 is reported as written.
            DWORD copied = std::min(size, sizeAllocated);
            std::memcpy(out, format.data(), copied);
            size = copied;
        }
        if (sizeWritten) {
            *sizeWritten = size;
        }
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::GetVolume(LONG* out)
{
    alloc_failure::PauseScope pause;
    // The value comes back only if the buffer was made with DSBCAPS_CTRLVOLUME. GetPan and
    // GetFrequency follow the same pattern with their own flags.
    return device.Run(name, references, "GetVolume", "",
                      [&] { return ControlOut(out, flags, DSBCAPS_CTRLVOLUME, volume); });
}

HRESULT ScriptedBuffer::GetPan(LONG* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetPan", "", [&] { return ControlOut(out, flags, DSBCAPS_CTRLPAN, pan); });
}

HRESULT ScriptedBuffer::GetFrequency(DWORD* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetFrequency", "",
                      [&] { return ControlOut(out, flags, DSBCAPS_CTRLFREQUENCY, frequency); });
}

HRESULT ScriptedBuffer::GetStatus(DWORD* status)
{
    alloc_failure::PauseScope pause;
    // A null status pointer is marked in the log, so such a call can be told from a proper one
    // even when both are scripted to fail.
    return device.Run(name, references, "GetStatus", status ? "" : "null", [&]() -> HRESULT {
        if (!status) {
            return DSERR_INVALIDPARAM;
        }
        *status = Status();
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::Initialize(IDirectSound8*, const DSBUFFERDESC*)
{
    alloc_failure::PauseScope pause;
    // As on the device, the buffer is ready from creation, so initializing it again is answered
    // with an error.
    return device.Run(name, references, "Initialize", "", [] { return DSERR_ALREADYINITIALIZED; });
}

// Hands out the memory as one or two parts and remembers them, so that Unlock can check it gets
// the same pointers back. One lock may be open at a time. Failing checks come before any output is
// written, so a refused Lock leaves the caller's variables and an open lock as they were.
HRESULT ScriptedBuffer::Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* audioBytes1, void** audio2,
                             DWORD* audioBytes2, DWORD lockFlags)
{
    alloc_failure::PauseScope pause;
    std::string arguments = Join({std::to_string(offset), std::to_string(bytes), std::to_string(lockFlags)});
    // The word "second" in the log shows that the caller is prepared for a region that wraps round
    // the end.
    if (audio2 || audioBytes2) {
        arguments = Join({std::to_string(offset), std::to_string(bytes), "second", std::to_string(lockFlags)});
    }
    return device.Run(name, references, "Lock", arguments, [&]() -> HRESULT {
        if (!audio1 || !audioBytes1 || Primary()) {
            return DSERR_INVALIDPARAM;
        }
        if (lost) {
            return DSERR_BUFFERLOST;
        }
        // A set lockedFirst means a lock is open; it has to be closed with Unlock before the next
        // one.
        if (lockedFirst) {
            return DSERR_INVALIDCALL;
        }
        DWORD size = static_cast<DWORD>(memory->size());
        // The flag replaces the caller's offset. The log still shows the offset as passed, because
        // the text was built before.
        if (lockFlags & DSBLOCK_FROMWRITECURSOR) {
            offset = position;
        }
        if (lockFlags & DSBLOCK_ENTIREBUFFER) {
            bytes = size;
        }
        // The offset must lie inside the buffer and the length between 1 and the buffer's size.
        // Offset plus length may go past the end; that is the wrapping case below.
        if (offset >= size || bytes == 0 || bytes > size) {
            return DSERR_INVALIDPARAM;
        }
        // The first part runs at most to the end of the memory and the rest starts again at byte
        // 0. In a buffer of 1000 bytes, offset 800 and length 500 give a first part of 200 and a
        // second of 300.
        DWORD first = std::min(bytes, size - offset);
        *audio1 = memory->data() + offset;
        *audioBytes1 = first;
        lockedFirst = *audio1;
        lockedFirstBytes = first;
        DWORD second = bytes - first;
        if (audio2) {
            *audio2 = second ? memory->data() : nullptr;
        }
        if (audioBytes2) {
            *audioBytes2 = audio2 ? second : 0;
        }
        // Without audio2 the wrapped rest was not handed out, so it is remembered as null and 0,
        // and Unlock then refuses a byte count for it.
        lockedSecond = audio2 ? *audio2 : nullptr;
        lockedSecondBytes = audio2 ? second : 0;
        // Counts successful locks only, since a scripted failure never gets here. Together with
        // unlocks it shows whether each lock was closed.
        ++locks;
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::Play(DWORD reserved, DWORD priority, DWORD playFlags)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "Play",
                      Join({std::to_string(reserved), std::to_string(priority), std::to_string(playFlags)}),
                      [&]() -> HRESULT {
                          // A primary buffer can only be played looping, so a call without the
                          // flag is refused.
                          if (Primary() && !(playFlags & DSBPLAY_LOOPING)) {
                              return DSERR_INVALIDPARAM;
                          }
                          if (reserved != 0) {
                              return DSERR_INVALIDPARAM;
                          }
                          // Argument errors come first: on a lost buffer, a nonzero reserved value
                          // still answers DSERR_INVALIDPARAM.
                          if (lost) {
                              return DSERR_BUFFERLOST;
                          }
                          playing = true;
                          // Set from the flags of this call, so playing a looping buffer again
                          // without the flag ends the looping. The position is left where it was.
                          looping = (playFlags & DSBPLAY_LOOPING) != 0;
                          lastPlayPriority = priority;
                          return DS_OK;
                      });
}

HRESULT ScriptedBuffer::SetCurrentPosition(DWORD newPosition)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetCurrentPosition", std::to_string(newPosition), [&]() -> HRESULT {
        if (Primary()) {
            return DSERR_INVALIDCALL;
        }
        // The limit is in bytes and exclusive: in a buffer of 1000 bytes, 999 is accepted and 1000
        // is not.
        if (newPosition >= memory->size()) {
            return DSERR_INVALIDPARAM;
        }
        // The cursor lands on the start of the sample frame that holds the byte.
        const WORD frameBytes = Format() ? Format()->nBlockAlign : 0;
        // With 4-byte frames, 10 becomes 10 - 2 = 8. Frames of one byte need no rounding, and the
        // test also keeps a missing format from dividing by zero.
        position = frameBytes > 1 ? newPosition - newPosition % frameBytes : newPosition;
        return DS_OK;
    });
}

// Allowed on a primary buffer only. The format is not stored, so Format() still answers null for
// the primary afterwards.
HRESULT ScriptedBuffer::SetFormat(const WAVEFORMATEX*)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetFormat", "",
                      [&]() -> HRESULT { return Primary() ? DS_OK : DSERR_INVALIDCALL; });
}

HRESULT ScriptedBuffer::SetVolume(LONG newVolume)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetVolume", std::to_string(newVolume), [&]() -> HRESULT {
        // The control is tested before the range, so on a buffer without it even an impossible
        // volume answers DSERR_CONTROLUNAVAIL.
        if (!(flags & DSBCAPS_CTRLVOLUME)) {
            return DSERR_CONTROLUNAVAIL;
        }
        if (newVolume < DSBVOLUME_MIN || newVolume > DSBVOLUME_MAX) {
            return DSERR_INVALIDPARAM;
        }
        volume = newVolume;
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::SetPan(LONG newPan)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetPan", std::to_string(newPan), [&]() -> HRESULT {
        if (!(flags & DSBCAPS_CTRLPAN)) {
            return DSERR_CONTROLUNAVAIL;
        }
        // Both ends are allowed, and a refused value leaves the old pan in place.
        if (newPan < DSBPAN_LEFT || newPan > DSBPAN_RIGHT) {
            return DSERR_INVALIDPARAM;
        }
        pan = newPan;
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::SetFrequency(DWORD newFrequency)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetFrequency", std::to_string(newFrequency), [&]() -> HRESULT {
        // A primary buffer is refused even if it was made with the frequency flag. This also
        // guarantees below that the buffer is one with a stored format.
        if (!(flags & DSBCAPS_CTRLFREQUENCY) || Primary()) {
            return DSERR_CONTROLUNAVAIL;
        }
        // DSBFREQUENCY_ORIGINAL is 0 and lies below DSBFREQUENCY_MIN, so it must be handled before
        // the range check. A buffer made at 22050 Hz and changed to 30000 goes back to 22050.
        if (newFrequency == DSBFREQUENCY_ORIGINAL) {
            frequency = Format()->nSamplesPerSec;
            return DS_OK;
        }
        if (newFrequency < DSBFREQUENCY_MIN || newFrequency > DSBFREQUENCY_MAX) {
            return DSERR_INVALIDPARAM;
        }
        frequency = newFrequency;
        return DS_OK;
    });
}

// Leaves the position alone, so a later Play resumes from there; rewinding takes a
// SetCurrentPosition(0). Stopping a stopped buffer succeeds too.
HRESULT ScriptedBuffer::Stop()
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "Stop", "", [&]() -> HRESULT {
        playing = false;
        looping = false;
        return DS_OK;
    });
}

HRESULT ScriptedBuffer::Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2)
{
    alloc_failure::PauseScope pause;
    // Built before the body runs, because the body clears lockedFirst and lockedSecond; afterwards
    // no pointer could be recognized as "locked".
    std::string arguments = Join({Pointer(audio1, lockedFirst), std::to_string(audioBytes1),
                                  Pointer(audio2, lockedSecond), std::to_string(audioBytes2)});
    return device.Run(name, references, "Unlock", arguments, [&]() -> HRESULT {
        // The first pointer must be the one Lock gave. Fewer bytes than were locked are fine, for
        // a caller that filled only part: after locking 200, both 150 and 200 pass and 201 does
        // not.
        if (!lockedFirst || audio1 != lockedFirst || audioBytes1 > lockedFirstBytes) {
            return DSERR_INVALIDPARAM;
        }
        // Null is accepted for the second part even if the lock wrapped, for a caller that did not
        // write there.
        if (audio2 != lockedSecond && audio2 != nullptr) {
            return DSERR_INVALIDPARAM;
        }
        if (audioBytes2 > lockedSecondBytes) {
            return DSERR_INVALIDPARAM;
        }
        // Closes the lock so that the next Lock is accepted. A refused Unlock does not get here
        // and leaves the lock open.
        lockedFirst = lockedSecond = nullptr;
        lockedFirstBytes = lockedSecondBytes = 0;
        ++unlocks;
        return DS_OK;
    });
}

// Clears only the lost state. The memory keeps the filler bytes from MarkLost until the caller
// writes it again, and playback stays off until the next Play.
HRESULT ScriptedBuffer::Restore()
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "Restore", "", [&]() -> HRESULT {
        lost = false;
        return DS_OK;
    });
}

// ---- 3D buffer ------------------------------------------------------------

Scripted3DBuffer::Scripted3DBuffer(ScriptedDirectSound& device, ScriptedBuffer& owner)
    : device(device), owner(owner), name(owner.name + ".3d"), params(Default3DBuffer())
{
}

// Asking for IDirectSoundBuffer leads back to the owning buffer and raises that buffer's count.
HRESULT Scripted3DBuffer::QueryInterface(REFIID riid, void** object)
{
    return QueryThisOrBuffer<IDirectSound3DBuffer>(*this, IID_IDirectSound3DBuffer, owner, riid, object);
}

// Works on this interface's own count, which is separate from the owner's.
ULONG Scripted3DBuffer::AddRef()
{
    return RecordAddRef(*this);
}

ULONG Scripted3DBuffer::Release()
{
    return RecordRelease(*this);
}

HRESULT Scripted3DBuffer::GetAllParameters(DS3DBUFFER* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetAllParameters", "", [&]() -> HRESULT {
        // The caller must fill in dwSize before the call; it is compared, not written, on the
        // failing path.
        if (!out || out->dwSize != sizeof(DS3DBUFFER)) {
            return DSERR_INVALIDPARAM;
        }
        *out = params;
        return DS_OK;
    });
}

HRESULT Scripted3DBuffer::GetConeAngles(DWORD* inside, DWORD* outside)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetConeAngles", "", [&]() -> HRESULT {
        // Both pointers are required, and nothing is written if either is null.
        if (!inside || !outside) {
            return DSERR_INVALIDPARAM;
        }
        *inside = params.dwInsideConeAngle;
        *outside = params.dwOutsideConeAngle;
        return DS_OK;
    });
}

HRESULT Scripted3DBuffer::GetConeOrientation(D3DVECTOR* out)
{
    alloc_failure::PauseScope pause;
    // Position, velocity, distances and mode are read the same way: CopyOut answers from params
    // and refuses a null pointer.
    return device.Run(name, references, "GetConeOrientation", "",
                      [&] { return CopyOut(out, params.vConeOrientation); });
}

HRESULT Scripted3DBuffer::GetConeOutsideVolume(LONG* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetConeOutsideVolume", "",
                      [&] { return CopyOut(out, params.lConeOutsideVolume); });
}

HRESULT Scripted3DBuffer::GetMaxDistance(D3DVALUE* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetMaxDistance", "", [&] { return CopyOut(out, params.flMaxDistance); });
}

HRESULT Scripted3DBuffer::GetMinDistance(D3DVALUE* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetMinDistance", "", [&] { return CopyOut(out, params.flMinDistance); });
}

// Answers what SetMode or SetAllParameters stored last, or DS3DMODE_NORMAL if neither was used.
HRESULT Scripted3DBuffer::GetMode(DWORD* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetMode", "", [&] { return CopyOut(out, params.dwMode); });
}

HRESULT Scripted3DBuffer::GetPosition(D3DVECTOR* out)
{
    alloc_failure::PauseScope pause;
    // Shows a position set with DS3D_DEFERRED at once, because the setters do not hold deferred
    // values back.
    return device.Run(name, references, "GetPosition", "", [&] { return CopyOut(out, params.vPosition); });
}

HRESULT Scripted3DBuffer::GetVelocity(D3DVECTOR* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetVelocity", "", [&] { return CopyOut(out, params.vVelocity); });
}

HRESULT Scripted3DBuffer::SetAllParameters(const DS3DBUFFER* in, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetAllParameters", std::to_string(apply), [&]() -> HRESULT {
        if (!in || in->dwSize != sizeof(DS3DBUFFER) || !ValidApply(apply)) {
            return DSERR_INVALIDPARAM;
        }
        // Replaces all settings in one step, dwSize included, which the check above has shown to
        // be right. The log holds only the apply value, so a test reads the settings from params.
        params = *in;
        return DS_OK;
    });
}

HRESULT Scripted3DBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetConeAngles",
                      Join({std::to_string(inside), std::to_string(outside), std::to_string(apply)}), [&]() -> HRESULT {
                          // Checked together before either is stored, so one bad angle leaves both
                          // as they were. DS3D_MAXCONEANGLE itself is allowed.
                          if (inside > DS3D_MAXCONEANGLE || outside > DS3D_MAXCONEANGLE || !ValidApply(apply)) {
                              return DSERR_INVALIDPARAM;
                          }
                          params.dwInsideConeAngle = inside;
                          params.dwOutsideConeAngle = outside;
                          return DS_OK;
                      });
}

HRESULT Scripted3DBuffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetConeOrientation", Join({Vector(x, y, z), std::to_string(apply)}), [&] {
        // The vector is stored as given, without being scaled to unit length.
        return Store(ValidApply(apply), params.vConeOrientation, {x, y, z});
    });
}

HRESULT Scripted3DBuffer::SetConeOutsideVolume(LONG volume, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetConeOutsideVolume", Join({std::to_string(volume), std::to_string(apply)}),
                      [&] {
                          // Uses the same limits as a buffer's own volume, both ends included.
                          return Store(volume >= DSBVOLUME_MIN && volume <= DSBVOLUME_MAX && ValidApply(apply),
                                       params.lConeOutsideVolume, volume);
                      });
}

HRESULT Scripted3DBuffer::SetMaxDistance(D3DVALUE distance, DWORD apply)
{
    alloc_failure::PauseScope pause;
    // Logged through Number, so a distance of 1000000000 with apply 0 reads "1e+09,0".
    return device.Run(name, references, "SetMaxDistance", Join({Number(distance), std::to_string(apply)}),
                      [&] { return Store(ValidApply(apply), params.flMaxDistance, distance); });
}

HRESULT Scripted3DBuffer::SetMinDistance(D3DVALUE distance, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetMinDistance", Join({Number(distance), std::to_string(apply)}),
                      [&] { return Store(ValidApply(apply), params.flMinDistance, distance); });
}

HRESULT Scripted3DBuffer::SetMode(DWORD mode, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetMode", Join({std::to_string(mode), std::to_string(apply)}),
                      [&] { return Store(mode <= DS3DMODE_DISABLE && ValidApply(apply), params.dwMode, mode); });
}

HRESULT Scripted3DBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    alloc_failure::PauseScope pause;
    // Logs the three coordinates and then apply in one list: position 1, 2.5, 0 with apply 1 reads
    // "1,2.5,0,1".
    return device.Run(name, references, "SetPosition", Join({Vector(x, y, z), std::to_string(apply)}), [&] {
        return Store(ValidApply(apply), params.vPosition, {x, y, z});
    });
}

HRESULT Scripted3DBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetVelocity", Join({Vector(x, y, z), std::to_string(apply)}), [&] {
        // Kept apart from the position: a velocity does not move the source here, it is only
        // stored and read back.
        return Store(ValidApply(apply), params.vVelocity, {x, y, z});
    });
}

// ---- Listener -------------------------------------------------------------

Scripted3DListener::Scripted3DListener(ScriptedDirectSound& device, ScriptedBuffer& primary)
    : device(device), primary(primary), params(DefaultListener())
{
}

HRESULT Scripted3DListener::QueryInterface(REFIID riid, void** object)
{
    // Here the buffer reached through IDirectSoundBuffer is the primary, whose count goes up.
    return QueryThisOrBuffer<IDirectSound3DListener>(*this, IID_IDirectSound3DListener, primary, riid, object);
}

ULONG Scripted3DListener::AddRef()
{
    return RecordAddRef(*this);
}

// At zero the listener stays with its primary buffer, and a new query on that buffer revives it
// with its settings intact.
ULONG Scripted3DListener::Release()
{
    return RecordRelease(*this);
}

HRESULT Scripted3DListener::GetAllParameters(DS3DLISTENER* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetAllParameters", "", [&]() -> HRESULT {
        // The size tells the structures apart: a caller that forgot to set dwSize is refused and
        // its structure left untouched.
        if (!out || out->dwSize != sizeof(DS3DLISTENER)) {
            return DSERR_INVALIDPARAM;
        }
        *out = params;
        return DS_OK;
    });
}

HRESULT Scripted3DListener::GetDistanceFactor(D3DVALUE* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetDistanceFactor", "", [&] { return CopyOut(out, params.flDistanceFactor); });
}

HRESULT Scripted3DListener::GetDopplerFactor(D3DVALUE* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetDopplerFactor", "", [&] { return CopyOut(out, params.flDopplerFactor); });
}

HRESULT Scripted3DListener::GetOrientation(D3DVECTOR* front, D3DVECTOR* top)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetOrientation", "", [&]() -> HRESULT {
        // Front and top come as a pair; with either pointer null neither is written.
        if (!front || !top) {
            return DSERR_INVALIDPARAM;
        }
        *front = params.vOrientFront;
        *top = params.vOrientTop;
        return DS_OK;
    });
}

HRESULT Scripted3DListener::GetPosition(D3DVECTOR* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetPosition", "", [&] { return CopyOut(out, params.vPosition); });
}

HRESULT Scripted3DListener::GetRolloffFactor(D3DVALUE* out)
{
    alloc_failure::PauseScope pause;
    // Like the other single getters, it needs just a valid pointer and answers the default until a
    // setter changes it.
    return device.Run(name, references, "GetRolloffFactor", "", [&] { return CopyOut(out, params.flRolloffFactor); });
}

HRESULT Scripted3DListener::GetVelocity(D3DVECTOR* out)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "GetVelocity", "", [&] { return CopyOut(out, params.vVelocity); });
}

HRESULT Scripted3DListener::SetAllParameters(const DS3DLISTENER* in, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetAllParameters", std::to_string(apply), [&]() -> HRESULT {
        // A null pointer, a wrong dwSize or an unknown apply value refuses the call, and the old
        // settings stay whole.
        if (!in || in->dwSize != sizeof(DS3DLISTENER) || !ValidApply(apply)) {
            return DSERR_INVALIDPARAM;
        }
        params = *in;
        return DS_OK;
    });
}

HRESULT Scripted3DListener::SetDistanceFactor(D3DVALUE factor, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetDistanceFactor", Join({Number(factor), std::to_string(apply)}),
                      [&] { return Store(ValidApply(apply), params.flDistanceFactor, factor); });
}

HRESULT Scripted3DListener::SetDopplerFactor(D3DVALUE factor, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetDopplerFactor", Join({Number(factor), std::to_string(apply)}), [&] {
        // Both limits are allowed values. A factor outside them or an unknown apply value leaves
        // the stored factor unchanged.
        return Store(!(factor < DS3D_MINDOPPLERFACTOR || factor > DS3D_MAXDOPPLERFACTOR) && ValidApply(apply),
                     params.flDopplerFactor, factor);
    });
}

HRESULT Scripted3DListener::SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop,
                                           D3DVALUE yTop, D3DVALUE zTop, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetOrientation",
                      Join({Vector(xFront, yFront, zFront), Vector(xTop, yTop, zTop), std::to_string(apply)}),
                      [&]() -> HRESULT {
                          // Tested before either vector is stored, so front and top never end up
                          // from different calls. Their lengths and the angle between them are not
                          // checked.
                          if (!ValidApply(apply)) {
                              return DSERR_INVALIDPARAM;
                          }
                          params.vOrientFront = {xFront, yFront, zFront};
                          params.vOrientTop = {xTop, yTop, zTop};
                          return DS_OK;
                      });
}

HRESULT Scripted3DListener::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetPosition", Join({Vector(x, y, z), std::to_string(apply)}), [&] {
        // Moves the listener only; the positions held by the 3D buffers are separate and stay as
        // they are.
        return Store(ValidApply(apply), params.vPosition, {x, y, z});
    });
}

HRESULT Scripted3DListener::SetRolloffFactor(D3DVALUE factor, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetRolloffFactor", Join({Number(factor), std::to_string(apply)}), [&] {
        // Checked like the Doppler factor, against the rolloff limits.
        return Store(!(factor < DS3D_MINROLLOFFFACTOR || factor > DS3D_MAXROLLOFFFACTOR) && ValidApply(apply),
                     params.flRolloffFactor, factor);
    });
}

HRESULT Scripted3DListener::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply)
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "SetVelocity", Join({Vector(x, y, z), std::to_string(apply)}), [&] {
        return Store(ValidApply(apply), params.vVelocity, {x, y, z});
    });
}

HRESULT Scripted3DListener::CommitDeferredSettings()
{
    alloc_failure::PauseScope pause;
    return device.Run(name, references, "CommitDeferredSettings", "", [&]() -> HRESULT {
        // Nothing is left to apply, since deferred setters have already stored their values. The
        // count tells a test how often the code committed; a scripted failure skips the body and
        // is not counted.
        ++commits;
        return DS_OK;
    });
}

} // namespace scripted
