// Random sequences of DirectSound calls with random arguments, formats and
// sizes on the OpenAL Soft layer's offline device (or, with
// SOUNDFILE_FUZZ_DEVICE=silent, its silent real-time device, whose feeder
// thread streams the 2D buffers meanwhile), reached only through its
// factory and the DirectSound interfaces: buffers and their duplicates, Lock
// and Unlock across the ring's end, play, stop, cursors, frequency, volume and
// pan, the 3D buffer and the listener (deferred and immediate) and the commit,
// device loss and Restore, and a few rendered frames between calls.
//
// Beyond what the sanitizers catch it checks that every answer is a code the
// interfaces document, that a refused call changes nothing that can be read
// back, that what a call set reads back as set, that a buffer's memory holds
// what was written into it, and that every reference comes back: each AddRef
// and Release answers the count the target holds, and the device ends with
// only its own.
#include "byte_choices.h"
#include "fuzz_check.h"
#include "platform/openal/openal_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using fuzz::ByteChoices;
using fuzz::Require;

// At most this many objects alive at once, and this many calls per input.
constexpr size_t kMaxBuffers = 8;
// Handles count references, so AddRef on a known pointer uses up room too. A step that would add a
// handle tests this limit first, and at the limit AddRefOrRelease can only release.
constexpr size_t kMaxHandles = 24;
// A run ends at this count or when its input is used up, whichever comes first.
constexpr int kMaxCalls = 160;
// Buffer sizes stay small so that a run makes many calls; sizes past the
// largest buffer are asked for without being allocated.
constexpr DWORD kLargestFuzzedBytes = 1u << 16;
// On the real-time device the same number is slept as microseconds, so one render step asks for a
// wait of at most 512 microseconds.
constexpr uint32_t kMaxRenderFrames = 512;

// Answer aborts the run on a code outside this list. A layer that starts to return another code
// therefore needs it added here, or the first input that reaches it counts as a broken invariant.
const HRESULT kDocumentedCodes[] = {
    DS_OK,
    DS_NO_VIRTUALIZATION,
    DSERR_ALLOCATED,
    DSERR_CONTROLUNAVAIL,
    DSERR_INVALIDPARAM,
    DSERR_INVALIDCALL,
    DSERR_GENERIC,
    DSERR_PRIOLEVELNEEDED,
    DSERR_OUTOFMEMORY,
    DSERR_BADFORMAT,
    DSERR_UNSUPPORTED,
    DSERR_NODRIVER,
    DSERR_ALREADYINITIALIZED,
    DSERR_NOAGGREGATION,
    DSERR_BUFFERLOST,
    DSERR_OTHERAPPHASPRIO,
    DSERR_UNINITIALIZED,
    DSERR_NOINTERFACE,
    DSERR_ACCESSDENIED,
    DSERR_BUFFERTOOSMALL,
    DSERR_DS8_REQUIRED,
};

// Hands the code through unchanged, so a call can be wrapped where its result is used.
// DS_NO_VIRTUALIZATION is a success code, which a SUCCEEDED test would let pass unnoticed, so it
// gets its own check here. CreateBuffer alone passes true for it.
HRESULT Answer(HRESULT code, bool mayBeNoVirtualization = false)
{
    Require(std::find(std::begin(kDocumentedCodes), std::end(kDocumentedCodes), code) != std::end(kDocumentedCodes),
            "an answer that is no documented code");
    Require(code != DS_NO_VIRTUALIZATION || mayBeNoVirtualization,
            "DS_NO_VIRTUALIZATION from a call that makes no buffer");
    return code;
}

// Compares bits, not values. PickFloat hands out NaN and -0.0, and with a float comparison a NaN
// that was stored correctly would differ from itself, while a -0.0 read back as 0.0 would pass as
// equal.
bool SameBytes(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// The last entry is a 3D algorithm's ID and names no interface, so asking for it has to be refused
// by device and buffer alike.
const IID* const kInterfaces[] = {&IID_IUnknown,
                                  &IID_IDirectSound,
                                  &IID_IDirectSound8,
                                  &IID_IDirectSoundBuffer,
                                  &IID_IDirectSoundBuffer8,
                                  &IID_IDirectSound3DBuffer,
                                  &IID_IDirectSound3DListener,
                                  &DS3DALG_HRTF_FULL};

// IID_IUnknown stands here as an ID that is no algorithm. CreateBuffer does not demand a refusal
// for it, but DS_NO_VIRTUALIZATION is accepted only for the two HRTF entries.
const GUID* const kAlgorithms[] = {&DS3DALG_DEFAULT, &DS3DALG_NO_VIRTUALIZATION, &DS3DALG_HRTF_FULL,
                                   &DS3DALG_HRTF_LIGHT, &IID_IUnknown};

// Floats that sit on the edges of what the interfaces take.
float PickFloat(ByteChoices& in)
{
    // 10.0f is the highest rolloff and Doppler factor DirectSound takes, and 10.0001f lies just
    // past it. 1e-38f and 1e-45f are below the smallest normal float, so they show whether tiny
    // values survive being stored.
    static const float edges[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  0.5f,
                                  10.0f,
                                  10.0001f,
                                  100.0f,
                                  1e9f,
                                  -1e9f,
                                  1e-38f,
                                  1e-45f,
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
    // About half the picks come from the table. Once the input is used up ConsumeBool gives false
    // and the range below gives its low end, so each later pick is -2000.
    if (in.ConsumeBool()) {
        return edges[in.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)];
    }
    return in.ConsumeFloatingPointInRange(-2000.0f, 2000.0f);
}

DWORD PickApply(ByteChoices& in)
{
    // Of the 256 byte values, 0 to 119 defer the setting, 120 to 249 apply it at once, and 250 to
    // 255 go through as they are, as a flag the interface does not define.
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    return choice < 120 ? DS3D_DEFERRED : choice < 250 ? DS3D_IMMEDIATE : choice;
}

// Picks mostly from low to high and about one time in eight outside. Both bounds must leave room
// for low - 1 and high + 1 in a LONG, as the volume, pan and frequency limits do.
LONG PickRange(ByteChoices& in, LONG low, LONG high)
{
    static const LONG outside[] = {-1, 1, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()};
    // Tests of the form "draw equals 0" make a case rare while input lasts, but a used-up input
    // draws 0 and so takes the rare case. Here that gives low - 1.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        const LONG offset = outside[in.ConsumeIntegralInRange<size_t>(0, std::size(outside) - 1)];
        // The entries -1 and 1 are markers for "one outside", and the other two are used as they
        // stand. For a range of -10000 to 0 the four results are -10001, 1 and the smallest and
        // largest LONG.
        return offset == -1 ? low - 1 : offset == 1 ? high + 1 : offset;
    }
    return in.ConsumeIntegralInRange<LONG>(low, high);
}

// A format record as a caller lays it out: 18 bytes, then cbSize bytes for
// every tag but PCM. Mostly self-consistent, now and then anything.
std::vector<uint8_t> PickFormat(ByteChoices& in, bool mono)
{
    // PCM is listed twice and so comes up in two draws of nine. The last tag has no case of its
    // own in the switch below and gets its sample size from the default branch.
    static const WORD tags[] = {WAVE_FORMAT_PCM,       WAVE_FORMAT_PCM,        WAVE_FORMAT_IEEE_FLOAT,
                                WAVE_FORMAT_ADPCM,     WAVE_FORMAT_ALAW,       WAVE_FORMAT_MULAW,
                                WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_EXTENSIBLE, 0x0031 /* GSM */};
    // 99 and 200001 lie one step outside the range the other branch draws from, and 0 is a rate no
    // sound can have.
    static const DWORD rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 99, 100, 200000, 200001, 0};
    WAVEFORMATEX format = {};
    format.wFormatTag = tags[in.ConsumeIntegralInRange<size_t>(0, std::size(tags) - 1)];
    format.nChannels = mono ? 1 : in.ConsumeIntegralInRange<WORD>(1, 2);
    // One record in sixteen gets any channel count from 0 to 8, even when mono was asked for, so
    // 3D creations also meet formats that are not mono.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        format.nChannels = in.ConsumeIntegralInRange<WORD>(0, 8);
    }
    format.nSamplesPerSec = in.ConsumeBool() ? rates[in.ConsumeIntegralInRange<size_t>(0, std::size(rates) - 1)]
                                             : in.ConsumeIntegralInRange<DWORD>(100, 200000);
    std::vector<uint8_t> extra;
    switch (format.wFormatTag) {
    case WAVE_FORMAT_IEEE_FLOAT:
        format.wBitsPerSample = 32;
        break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        format.wBitsPerSample = 8;
        break;
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_IMA_ADPCM:
        format.wBitsPerSample = 4;
        break;
    // PCM, the extensible format and the unlisted tag end up here. 12 bits fill no whole number of
    // bytes: for mono the division below makes the block 12 / 8 = 1 byte.
    default: {
        static const WORD bits[] = {8, 16, 24, 32, 12};
        format.wBitsPerSample = bits[in.ConsumeIntegralInRange<size_t>(0, std::size(bits) - 1)];
    }
    }
    // The formulas below divide by the channel count, so 0 is counted as 1 there. The record
    // itself keeps its 0 for the layer to judge.
    const WORD channels = std::max<WORD>(format.nChannels, 1);
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes. For the two ADPCM tags 4 bits in mono would come
    // out as 0, but their branches below replace the value with a whole block's size.
    format.nBlockAlign = static_cast<WORD>(channels * format.wBitsPerSample / 8);
    if (format.wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
        format.nBlockAlign = static_cast<WORD>(in.ConsumeIntegralInRange<int>(1, 4) * 256 * channels);
        // Each channel's 4-byte block header already holds one sample, and each byte after it
        // holds two. A 256-byte mono block thus has (256 - 4) * 2 + 1 = 505 frames, and a 512-byte
        // stereo block (512 - 8) * 2 / 2 + 1 = 505 as well.
        const WORD framesPerBlock = static_cast<WORD>((format.nBlockAlign - 4 * channels) * 2 / channels + 1);
        // The count is laid out low byte first, as the format record wants it: 505 is 0x01F9 and
        // becomes F9 01.
        extra = {static_cast<uint8_t>(framesPerBlock), static_cast<uint8_t>(framesPerBlock >> 8)};
    } else if (format.wFormatTag == WAVE_FORMAT_ADPCM) {
        static const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                   {240, 0}, {460, -208}, {392, -232}};
        format.nBlockAlign = static_cast<WORD>(in.ConsumeIntegralInRange<int>(1, 4) * 256 * channels);
        // Here the header takes 7 bytes per channel and holds two samples, so a 256-byte mono
        // block has (256 - 7) * 2 + 2 = 500 frames.
        const WORD framesPerBlock = static_cast<WORD>((format.nBlockAlign - 7 * channels) * 2 / channels + 2);
        // The 7 and 0 are the number of coefficient pairs, low byte first. With the 28 bytes of
        // the pairs appended below, the extension is 32 bytes long.
        extra = {static_cast<uint8_t>(framesPerBlock), static_cast<uint8_t>(framesPerBlock >> 8), 7, 0};
        for (const auto& pair : coefficients) {
            for (int16_t value : pair) {
                extra.push_back(static_cast<uint8_t>(value));
                // The value is made unsigned before the shift so that the high byte of a negative
                // coefficient comes out plainly: -256 is 0xFF00 and is stored as 00 FF.
                extra.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
            }
        }
    } else if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        WAVEFORMATEXTENSIBLE extensible = {};
        extensible.Samples.wValidBitsPerSample = format.wBitsPerSample;
        extensible.dwChannelMask = channels == 1 ? 0x4 : 0x3;
        extensible.SubFormat = in.ConsumeBool() ? KSDATAFORMAT_SUBTYPE_PCM : KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        // A float sample has 32 bits whatever was drawn above, so the depth, the valid bits and
        // the block size are set again together. Stereo drawn with 8 bits had a block of 2 bytes
        // and now gets 8.
        if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            format.wBitsPerSample = 32;
            extensible.Samples.wValidBitsPerSample = 32;
            format.nBlockAlign = static_cast<WORD>(channels * 4);
        }
        // Only what follows the common 18-byte part goes into the extension. The common part is
        // copied from format at the end, so extensible's own copy of it can stay zero.
        const uint8_t* tail = reinterpret_cast<const uint8_t*>(&extensible) + sizeof(WAVEFORMATEX);
        extra.assign(tail, tail + (sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)));
    }
    // Now and then a field or the extension is not what the rest says.
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    // Four of the twelve draws damage the record. The average byte rate is computed after this
    // switch and so follows a damaged block size instead of giving it away.
    case 0:
        format.nBlockAlign = in.ConsumeIntegral<WORD>();
        break;
    case 1:
        format.wBitsPerSample = in.ConsumeIntegral<WORD>();
        break;
    case 2:
        // The extension may be cut to nothing or grow by up to 4 zero bytes. cbSize is taken from
        // the result, so the record still tells its own length correctly, but the length may not
        // suit the tag.
        extra.resize(in.ConsumeIntegralInRange<size_t>(0, extra.size() + 4));
        break;
    case 3:
        if (!extra.empty()) {
            // The "| 1" keeps the XOR mask from being 0, so at least one bit of the extension does
            // change.
            extra[in.ConsumeIntegralInRange<size_t>(0, extra.size() - 1)] ^= in.ConsumeIntegral<uint8_t>() | 1;
        }
        break;
    default:
        break;
    }
    // The product is unsigned and wraps at 2^32 when a large rate meets a damaged block size. That
    // is well defined and leaves one more inconsistent field for the layer to judge.
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = static_cast<WORD>(extra.size());
    // A PCM record stays 18 bytes long even when its cbSize is not 0, which the resize above can
    // bring about. The vector has exactly the record's length, so code that trusts cbSize on PCM
    // reads past a heap block, where a sanitizer can see it.
    const size_t extraBytes = format.wFormatTag == WAVE_FORMAT_PCM ? 0 : extra.size();
    std::vector<uint8_t> record(sizeof(WAVEFORMATEX) + extraBytes);
    std::memcpy(record.data(), &format, sizeof(WAVEFORMATEX));
    if (extraBytes > 0) {
        std::memcpy(record.data() + sizeof(WAVEFORMATEX), extra.data(), extraBytes);
    }
    return record;
}

// What a buffer answers about itself; a refused call leaves all of it.
struct BufferView {
    // The codes have no initial value because View sets all seven. They are compared too: a
    // refused call may not turn a getter that worked into one that fails, or the other way round.
    HRESULT volumeCode, panCode, frequencyCode, statusCode, cursorCode, capsCode, paramsCode;
    LONG volume = 0, pan = 0;
    DWORD frequency = 0, status = 0, play = 0, write = 0;
    DSBCAPS caps = {};
    DS3DBUFFER params = {};

    bool operator==(const BufferView& other) const
    {
        // The two structs are compared byte for byte because the 3D parameters may hold NaN. Both
        // come from View, which zeroes them before the layer fills them in.
        return volumeCode == other.volumeCode && panCode == other.panCode && frequencyCode == other.frequencyCode &&
               statusCode == other.statusCode && cursorCode == other.cursorCode && capsCode == other.capsCode &&
               paramsCode == other.paramsCode && volume == other.volume && pan == other.pan &&
               frequency == other.frequency && status == other.status && play == other.play && write == other.write &&
               SameBytes(&caps, &other.caps, sizeof caps) && SameBytes(&params, &other.params, sizeof params);
    }
};

// One COM object: a secondary buffer, the primary buffer or the device. The
// buffer and its 3D interface share one count, as do the primary buffer and
// the listener.
struct Object {
    enum class Kind { Secondary, Primary, Device } kind = Kind::Secondary;
    // Must equal what the layer's own AddRef and Release answer. The device starts at 1 for the
    // reference its owner keeps, and every other object goes away when this reaches 0.
    ULONG references = 0; // handles the target holds
    // Stays usable while any handle of the object is left, a 3D one included, because they share
    // one count. It is null for the device.
    IDirectSoundBuffer* buffer = nullptr;
    // For a secondary buffer these are the creation flags. For the primary buffer they collect the
    // flags of every request made while it lives.
    DWORD flags = 0;
    DWORD bytes = 0;
    std::vector<uint8_t> format; // the creation record, for duplicates
    // The rate that setting DSBFREQUENCY_ORIGINAL must read back.
    DWORD formatRate = 0;
    WORD blockAlign = 1;
    bool coded = false; // block-coded samples: locks move in whole blocks
    // Float samples are written with bytes below 0x40, so that every sample is
    // a finite number and a rendered one that is not comes from the layer.
    bool floatSamples = false;
    // A key into Session's stores. It stays -1 for the primary buffer and the device, whose memory
    // is not modelled.
    int store = -1; // memory shared with duplicates
    // Set when the device goes away and cleared only by a successful Restore of this buffer. The
    // device's return alone does not clear it.
    bool lost = false;
};

// One handle stands for exactly one reference. Two AddRef calls on a pointer therefore leave two
// more equal entries in the list, and each is released on its own.
struct Handle {
    enum class Kind { Buffer, Buffer3D, Listener, Device } kind;
    // The key in Session's objects. A number stays valid when the map or the handle list changes.
    int object;
    void* pointer; // the interface as handed out
};

// The memory one buffer and its duplicates share, and what it must hold.
struct Store {
    // Null until a whole-buffer lock has succeeded once. Checks that need to know where a range
    // lies are skipped until then.
    uint8_t* base = nullptr;
    // Empty means the contents have not been seen yet, as for a buffer made while the device is
    // away. Otherwise it is as long as the buffer.
    std::vector<uint8_t> expected;
    // How many living buffers share the memory: 1 at creation, one more for each duplicate. At 0
    // the store is dropped.
    int users = 0;
    // Holds the value Session's loss counter had at that Restore. The counter is at least 1 once a
    // loss has happened, so -1 matches no loss.
    int givenBackAfter = -1; // the loss after which a Restore last gave the memory back
};

// Set once before the first input: the silent real-time device instead of the offline one.
bool gRealTime = false;

// Runs one input against a device while keeping a model of what the layer must answer. Each step
// draws a call and its arguments, makes the call, and compares the result with the objects, stores
// and handles recorded here. The model is changed after the layer has accepted a call, so a
// refusal leaves it as it was. At the end the handles are released and only the device may remain.
class Session {
public:
    Session(ByteChoices& input, openal::SoundOutputDevice& output) : in(input), device(output)
    {
        // The device takes key 0, and its single reference has no handle. ReleaseEverything gives
        // back handles only, so that reference is still held when the run ends.
        Object self;
        self.kind = Object::Kind::Device;
        self.references = 1; // the device object's own
        objects[0] = self;
        ds = device.DirectSound();
    }

    void Run()
    {
        // The input is looked at between steps only. A step that uses up the last bytes still
        // finishes, with the lowest value for each choice left.
        for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
            Step(in.ConsumeIntegralInRange<int>(0, 21));
        }
        ReleaseEverything();
    }

private:
    // ---- The model ------------------------------------------------------

    int AddObject(const Object& object)
    {
        // Keys are not reused, so an old number cannot come to mean a newer object. The map also
        // keeps references to its other entries valid while one is inserted, and the callers rely
        // on that.
        objects[nextObject] = object;
        return nextObject++;
    }

    void AddHandle(Handle::Kind kind, int object, void* pointer) { handles.push_back({kind, object, pointer}); }

    size_t SecondaryCount() const
    {
        size_t count = 0;
        for (const auto& [id, object] : objects) {
            count += object.kind == Object::Kind::Secondary;
        }
        return count;
    }

    // A handle of one of the kinds, or null when there is none.
    Handle* PickHandle(std::initializer_list<Handle::Kind> kinds)
    {
        // Collecting the fitting handles first makes each of them equally easy to reach with one
        // draw, and a list without any draws nothing. The pointer returned leads into the handle
        // vector, so it must not be used after a handle is added or removed.
        std::vector<size_t> fits;
        for (size_t index = 0; index < handles.size(); ++index) {
            if (std::find(kinds.begin(), kinds.end(), handles[index].kind) != kinds.end()) {
                fits.push_back(index);
            }
        }
        if (fits.empty()) {
            return nullptr;
        }
        return &handles[fits[in.ConsumeIntegralInRange<size_t>(0, fits.size() - 1)]];
    }

    // Takes a null handle so that it can be wrapped round PickHandle. The primary buffer also
    // gives null, so steps that need modelled memory skip it.
    Object* SecondaryOf(const Handle* handle)
    {
        if (!handle) {
            return nullptr;
        }
        Object& object = objects.at(handle->object);
        return object.kind == Object::Kind::Secondary ? &object : nullptr;
    }

    // ---- Reading a buffer back ------------------------------------------

    BufferView View(Object& object)
    {
        // Reads everything the buffer tells about itself. A getter may be refused, for example for
        // a control the buffer was made without, and then the code becomes part of the picture.
        // The checks at the end hold for secondary buffers in every state, so each view also tests
        // the lost flag, the cursors and the size.
        IDirectSoundBuffer* buffer = object.buffer;
        BufferView view;
        view.volumeCode = Answer(buffer->GetVolume(&view.volume));
        view.panCode = Answer(buffer->GetPan(&view.pan));
        view.frequencyCode = Answer(buffer->GetFrequency(&view.frequency));
        view.statusCode = Answer(buffer->GetStatus(&view.status));
        view.cursorCode = Answer(buffer->GetCurrentPosition(&view.play, &view.write));
        view.caps.dwSize = sizeof(DSBCAPS);
        view.capsCode = Answer(buffer->GetCaps(&view.caps));
        view.paramsCode = DS_OK;
        // The parameters can be read only through a 3D handle the target holds. Without one they
        // stay zero with DS_OK in both views that are compared, so they cannot cause a difference.
        if (object.kind == Object::Kind::Secondary && (object.flags & DSBCAPS_CTRL3D)) {
            IDirectSound3DBuffer* buffer3D = static_cast<IDirectSound3DBuffer*>(Find3D(object));
            if (buffer3D) {
                view.params.dwSize = sizeof(DS3DBUFFER);
                view.paramsCode = Answer(buffer3D->GetAllParameters(&view.params));
            }
        }
        if (object.kind == Object::Kind::Secondary) {
            Require(SUCCEEDED(view.statusCode) && SUCCEEDED(view.cursorCode) && SUCCEEDED(view.capsCode),
                    "a buffer does not answer its status, cursor or caps");
            // The comparison goes both ways: a buffer that should be lost must say so, and one
            // that is not must not.
            Require(((view.status & DSBSTATUS_BUFFERLOST) != 0) == object.lost, "a buffer's lost state is not its own");
            // A cursor is an offset into a ring, so the buffer's size itself is already outside.
            // In a buffer of 100 bytes, 99 is the last valid value.
            Require(view.play < object.bytes && view.write < object.bytes, "a cursor outside the buffer");
            Require(view.caps.dwBufferBytes == object.bytes, "GetCaps tells another size");
        }
        return view;
    }

    // Takes the first 3D handle of this very object, compared by address, which works because map
    // entries do not move. Which of several handles is found does not matter, as they lead to the
    // same buffer.
    void* Find3D(const Object& object)
    {
        for (const Handle& handle : handles) {
            if (handle.kind == Handle::Kind::Buffer3D && &objects.at(handle.object) == &object) {
                return handle.pointer;
            }
        }
        return nullptr;
    }

    DS3DLISTENER ListenerView(IDirectSound3DListener* listener)
    {
        // The size has to be filled in before the call, since the layer judges the struct by it.
        // The struct starts zeroed, so two views can be compared byte for byte.
        DS3DLISTENER params = {};
        params.dwSize = sizeof(DS3DLISTENER);
        Require(listener->GetAllParameters(&params) == DS_OK, "the listener does not answer its parameters");
        return params;
    }

    // The whole memory as one lock sees it; false when it cannot be locked.
    bool ReadMemory(Object& object, std::vector<uint8_t>& out)
    {
        // Offset 0 together with DSBLOCK_ENTIREBUFFER gives the ring in one piece, so a second
        // part would be wrong. The only accepted refusal is that of a buffer the model also holds
        // to be lost.
        void* first = nullptr;
        DWORD firstBytes = 0;
        void* second = nullptr;
        DWORD secondBytes = 0;
        const HRESULT code =
            Answer(object.buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER));
        if (FAILED(code)) {
            Require(code == DSERR_BUFFERLOST && object.lost, "a whole-buffer lock refused");
            return false;
        }
        Require(first && firstBytes == object.bytes && !second && secondBytes == 0,
                "a whole-buffer lock is not the whole buffer");
        out.assign(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + firstBytes);
        // Zero bytes are declared as written, because the memory was only read. The unlock must be
        // accepted all the same.
        Require(Answer(object.buffer->Unlock(first, 0, nullptr, 0)) == DS_OK, "an unlock of nothing refused");
        return true;
    }

    // A buffer's memory is its store's, and holds what the store expects.
    void CheckMemory(Object& object)
    {
        // A lost buffer cannot be read and is passed over. All duplicates of a buffer lead to the
        // same store, so a write through one of them is checked here through any other.
        std::vector<uint8_t> memory;
        if (!ReadMemory(object, memory)) {
            return;
        }
        Store& store = stores.at(object.store);
        if (store.expected.empty()) {
            // First seen now (its buffer was made while the device was away):
            // nothing was ever written into it.
            Require(std::all_of(memory.begin(), memory.end(), [&](uint8_t b) { return b == memory[0]; }),
                    "memory never written is not silence");
            // From here on the contents count as known, and later writes are copied into them.
            store.expected = memory;
            LearnBase(object);
            return;
        }
        // Require prints only its fixed message and aborts, so the place of the first difference
        // and the format are printed before it is called.
        if (trace && memory != store.expected) {
            size_t i = 0;
            while (i < memory.size() && i < store.expected.size() && memory[i] == store.expected[i]) {
                ++i;
            }
            WAVEFORMATEX f;
            std::memcpy(&f, object.format.data(), sizeof f);
            std::fprintf(stderr, "mismatch at %zu of %zu/%zu: %u vs %u; tag %u ch %u bits %u align %u flags %x\n", i,
                         memory.size(), store.expected.size(), i < memory.size() ? memory[i] : 0,
                         i < store.expected.size() ? store.expected[i] : 0, f.wFormatTag, f.nChannels, f.wBitsPerSample,
                         f.nBlockAlign, object.flags);
        }
        Require(memory == store.expected, "a buffer's memory is not what was written into it");
    }

    // ---- The calls --------------------------------------------------------

    void Step(int choice)
    {
        if (trace) {
            std::fprintf(stderr, "call %d: step %d, %zu handles\n", calls, choice, handles.size());
        }
        ++calls;
        // The 22 choices do not share out evenly: creating, locking, 3D settings and rendering
        // have two numbers each, the other calls one.
        switch (choice) {
        case 0:
        case 1:
            CreateBuffer();
            break;
        case 2:
            DuplicateBuffer();
            break;
        case 3:
        case 4:
            LockAndWrite();
            break;
        case 5:
            UnlockElsewhere();
            break;
        case 6:
            PlayOrStop();
            break;
        case 7:
            SetCursor();
            break;
        case 8:
            SetControl();
            break;
        case 9:
            QueryInterface();
            break;
        case 10:
        case 11:
            Set3D();
            break;
        case 12:
            SetListener();
            break;
        case 13:
            Commit();
            break;
        case 14:
            LoseOrReturn();
            break;
        case 15:
            Restore();
            break;
        case 16:
        case 17:
            Render();
            break;
        case 18:
            AddRefOrRelease();
            break;
        case 19:
            BadArguments();
            break;
        case 20:
            DeviceCalls();
            break;
        default:
            ObtainPrimary();
            break;
        }
    }

    // A refused call on object changes nothing it reads back.
    template <typename Call> HRESULT Checked(Object& object, Call call, bool mayBeNoVirtualization = false)
    {
        // Takes a picture before the call and, if the call is refused, a second one that must be
        // equal. An accepted call is not compared, since what it should have changed is for the
        // caller to check. The call should use arguments drawn beforehand, as the callers' lambdas
        // do.
        const BufferView before = View(object);
        const HRESULT code = Answer(call(), mayBeNoVirtualization);
        if (FAILED(code)) {
            BufferView after = View(object);
            if (gRealTime) {
                // A real-time device plays on between the two views: its
                // cursors move, and a sound that does not loop may end.
                after.play = before.play;
                after.write = before.write;
                // A one-shot sound that was playing may have reached its end by the second view,
                // so its playing flag is put back before the comparison. A looping sound gets no
                // such allowance, since it does not end by itself.
                if ((before.status & DSBSTATUS_PLAYING) && !(before.status & DSBSTATUS_LOOPING)) {
                    after.status |= DSBSTATUS_PLAYING;
                }
            }
            Require(after == before, "a refused call changed the buffer");
        }
        return code;
    }

    void CreateBuffer()
    {
        // Each buffer made adds an object and a handle, so both limits are tested before any input
        // is drawn for the description.
        if (SecondaryCount() >= kMaxBuffers || handles.size() >= kMaxHandles) {
            return;
        }
        static const DWORD flagChoices[] = {DSBCAPS_CTRL3D,
                                            DSBCAPS_CTRLFREQUENCY,
                                            DSBCAPS_CTRLPAN,
                                            DSBCAPS_CTRLVOLUME,
                                            DSBCAPS_GLOBALFOCUS,
                                            DSBCAPS_MUTE3DATMAXDISTANCE,
                                            DSBCAPS_LOCSOFTWARE,
                                            DSBCAPS_STATIC,
                                            DSBCAPS_GETCURRENTPOSITION2,
                                            DSBCAPS_LOCDEFER,
                                            DSBCAPS_CTRLPOSITIONNOTIFY,
                                            DSBCAPS_STICKYFOCUS};
        DWORD flags = 0;
        // The 16 bits drawn are matched against 12 flags, and the upper four have no effect. Bits
        // 0 and 3, for example, ask for a 3D buffer with volume control.
        const uint16_t picks = in.ConsumeIntegral<uint16_t>();
        for (size_t bit = 0; bit < std::size(flagChoices); ++bit) {
            if (picks & (1u << bit)) {
                flags |= flagChoices[bit];
            }
        }
        if (in.ConsumeIntegralInRange<int>(0, 31) == 0) {
            // One creation in 32 uses any flag bits at all. The primary flag is taken out because
            // this method records what it gets as a secondary buffer; ObtainPrimary asks for the
            // other kind.
            flags = in.ConsumeIntegral<DWORD>() & ~DSBCAPS_PRIMARYBUFFER;
        }
        const bool spatial = (flags & DSBCAPS_CTRL3D) != 0;
        // Seven 3D buffers in eight are asked for in mono, the form a 3D buffer needs, so that
        // most creations get past the format check. A 2D buffer leaves the second draw out.
        std::vector<uint8_t> record = PickFormat(in, spatial && in.ConsumeIntegralInRange<int>(0, 7) != 0);
        WAVEFORMATEX format;
        std::memcpy(&format, record.data(), sizeof format);

        DWORD bytes = 0;
        // Three draws in ten ask for sizes at or beyond the limits: from 0 up to the smallest
        // allowed, just above the largest, and the largest DWORD. The rest give sizes worth
        // playing.
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            bytes = in.ConsumeIntegralInRange<DWORD>(0, DSBSIZE_MIN);
            break;
        case 1:
            bytes = DSBSIZE_MAX + in.ConsumeIntegralInRange<DWORD>(1, 16);
            break;
        case 2:
            bytes = std::numeric_limits<DWORD>::max();
            break;
        default: {
            const DWORD block = std::max<DWORD>(format.nBlockAlign, 1);
            // With a block of 4 bytes up to 65536 / 4 = 16384 blocks can be drawn. Counting the
            // block as at most 4096 here leaves at least 16 choices even for a damaged block size
            // of 65535, and the minimum on the next line then holds the result to 65536 bytes.
            const DWORD units = in.ConsumeIntegralInRange<DWORD>(1, kLargestFuzzedBytes / std::min<DWORD>(block, 4096));
            bytes = std::min<DWORD>(units * block, kLargestFuzzedBytes);
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                bytes += in.ConsumeIntegralInRange<DWORD>(1, 3); // a trailing partial frame
            }
        }
        }

        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(DSBUFFERDESC);
        switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            // This is the older, shorter form of the struct, which ends before the algorithm. The
            // algorithm set below then lies outside the declared size, so it does not count as
            // asked for in the check after the call.
            desc.dwSize = offsetof(DSBUFFERDESC, guid3DAlgorithm);
            break;
        case 1:
            desc.dwSize = in.ConsumeIntegral<DWORD>();
            break;
        default:
            break;
        }
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat =
            in.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : reinterpret_cast<WAVEFORMATEX*>(record.data());
        desc.guid3DAlgorithm = *kAlgorithms[in.ConsumeIntegralInRange<size_t>(0, std::size(kAlgorithms) - 1)];

        // Starts as a pointer that is not null and must not be followed. A refused creation has to
        // overwrite it with null, and a layer that leaves it alone is found out by the next check.
        IDirectSoundBuffer* made = reinterpret_cast<IDirectSoundBuffer*>(uintptr_t{0x5A5A});
        const HRESULT code = Answer(ds->CreateSoundBuffer(&desc, &made, nullptr), true);
        if (FAILED(code)) {
            Require(made == nullptr, "a refused creation hands out a buffer");
            return;
        }
        Require(made != nullptr, "a creation succeeds without a buffer");
        // The algorithm counts only if the struct was declared at its full size.
        // DS_NO_VIRTUALIZATION is right only when a 3D buffer asked for HRTF and the device has it
        // switched off.
        const bool hrtf = desc.dwSize == sizeof(DSBUFFERDESC) &&
                          (desc.guid3DAlgorithm == DS3DALG_HRTF_FULL || desc.guid3DAlgorithm == DS3DALG_HRTF_LIGHT);
        Require(code == DS_OK || (spatial && hrtf && !device.HrtfEnabled()),
                "DS_NO_VIRTUALIZATION for a buffer that asked for no head-related rendering");
        // Checked after the fact, so a layer that accepts a size outside the limits or a missing
        // format is caught without the target having to predict every refusal.
        Require(bytes >= DSBSIZE_MIN && bytes <= DSBSIZE_MAX && desc.lpwfxFormat,
                "a buffer made from a bad description");

        Object object;
        object.buffer = made;
        object.flags = flags;
        object.bytes = bytes;
        // The full record as it was passed in, extension included. CheckFormat compares against
        // it, for this buffer and later for its duplicates.
        object.format = record;
        object.formatRate = format.nSamplesPerSec;
        object.blockAlign = std::max<WORD>(format.nBlockAlign, 1);
        object.coded = format.wFormatTag == WAVE_FORMAT_ADPCM || format.wFormatTag == WAVE_FORMAT_IMA_ADPCM;
        // An extensible format counts as float whichever subformat it has. For PCM this only
        // narrows the pattern written.
        object.floatSamples =
            format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
        object.references = 1;
        // A buffer made while the device is away starts out lost and needs a Restore like the
        // others.
        object.lost = lost;
        const int id = AddObject(object);
        AddHandle(Handle::Kind::Buffer, id, made);
        // The local object was copied into the map, so changes from here on, such as the store's
        // key, have to go to the map's entry.
        Object& added = objects.at(id);

        const BufferView view = View(added);
        // The status is compared whole, so a new buffer may show no flag other than the lost one.
        Require(view.status == (lost ? DSBSTATUS_BUFFERLOST : 0u), "a new buffer is not stopped");
        Require(view.play == 0, "a new buffer does not stand at 0");
        Require((view.caps.dwFlags & flags) == flags, "GetCaps drops a creation flag");
        // Without the matching control flag the getter may refuse, and then there is no value to
        // judge. The same goes for pan and frequency below.
        Require(view.volumeCode != DS_OK || view.volume == DSBVOLUME_MAX, "a new buffer is not at full volume");
        Require(view.panCode != DS_OK || view.pan == DSBPAN_CENTER, "a new buffer is not centred");
        Require(view.frequencyCode != DS_OK || view.frequency == format.nSamplesPerSec,
                "a new buffer does not play at its format's rate");
        CheckFormat(added);

        Store store;
        store.users = 1;
        stores[nextStore] = store;
        added.store = nextStore++;
        std::vector<uint8_t> memory;
        // Reading works only while the device is there. Otherwise the contents stay unknown until
        // a Restore, or the first check that can read them, fills them in.
        if (ReadMemory(added, memory)) {
            Require(std::all_of(memory.begin(), memory.end(), [&](uint8_t b) { return b == memory[0]; }),
                    "a new buffer's memory is not silence");
            stores[added.store].expected = memory;
            LearnBase(added);
        } else {
            stores[added.store].expected.clear(); // unknown until a restore
        }
    }

    void CheckFormat(Object& object)
    {
        // Asks for the size first with no room at all, then for the record with exactly that size.
        DWORD size = 0;
        Require(object.buffer->GetFormat(nullptr, 0, &size) == DS_OK, "GetFormat does not tell its size");
        // 16 is the length of a format without cbSize, which is enough to describe PCM. The layer
        // may leave out trailing parts but may not add to the record it was given.
        Require(size >= 16 && size <= object.format.size(), "GetFormat tells a size of its own");
        std::vector<uint8_t> record(size);
        DWORD written = 0;
        Require(object.buffer->GetFormat(reinterpret_cast<WAVEFORMATEX*>(record.data()), size, &written) == DS_OK &&
                    written == size,
                "GetFormat does not give its record");
        // The first 16 bytes run up to the bits per sample. What follows is left out because a
        // record may come back shorter, with no cbSize at all.
        Require(SameBytes(record.data(), object.format.data(), 16), "GetFormat gives another format");
        if (size > 1) {
            // One byte too little must be refused outright, not answered with a shortened record.
            Require(Answer(object.buffer->GetFormat(reinterpret_cast<WAVEFORMATEX*>(record.data()), size - 1,
                                                    &written)) == DSERR_INVALIDPARAM,
                    "GetFormat writes past the room it was given");
        }
    }

    void DuplicateBuffer()
    {
        if (SecondaryCount() >= kMaxBuffers || handles.size() >= kMaxHandles) {
            return;
        }
        Handle* handle = PickHandle({Handle::Kind::Buffer});
        // Without any buffer handle the call is still made with a null source, which the layer has
        // to refuse. An accepted null would end the run below, where key -1 is looked up.
        IDirectSoundBuffer* source = handle ? static_cast<IDirectSoundBuffer*>(handle->pointer) : nullptr;
        IDirectSoundBuffer* made = reinterpret_cast<IDirectSoundBuffer*>(uintptr_t{0x5A5A});
        const int sourceId = handle ? handle->object : -1;
        const HRESULT code = Answer(ds->DuplicateSoundBuffer(source, &made));
        if (FAILED(code)) {
            // The output of a refused call is checked only when there was a source, as the call
            // with a null source leaves open what happens to it.
            Require(made == nullptr || !source, "a refused duplicate hands out a buffer");
            return;
        }
        Object& original = objects.at(sourceId);
        // The handle picked may belong to the primary buffer, so that this refusal gets tested as
        // well.
        Require(original.kind == Object::Kind::Secondary, "the primary buffer was duplicated");
        // The copy takes over flags, size, format and the store's key. The reference count is its
        // own, and its lost state follows the device at this moment.
        Object copy = original;
        copy.buffer = made;
        copy.references = 1;
        copy.lost = lost;
        const int id = AddObject(copy);
        AddHandle(Handle::Kind::Buffer, id, made);
        Object& added = objects.at(id);
        stores.at(added.store).users++;

        const BufferView from = View(objects.at(sourceId));
        const BufferView view = View(added);
        Require(view.status == (lost ? DSBSTATUS_BUFFERLOST : 0u) && view.play == 0, "a duplicate is not stopped at 0");
        // Both views are taken after the duplication. A value the buffer has no control for may
        // stay 0 in both and then compares equal.
        Require(view.volume == from.volume && view.pan == from.pan && view.frequency == from.frequency,
                "a duplicate does not take its original's volume, pan and frequency");
        CheckFormat(added);
        void* first = nullptr;
        DWORD firstBytes = 0;
        if (!added.lost &&
            added.buffer->Lock(0, 0, &first, &firstBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) == DS_OK) {
            const Store& store = stores.at(added.store);
            // Equal contents could also come from a copy made once. The same address shows that
            // later writes will be shared too.
            Require(!store.base || first == store.base, "a duplicate does not share its original's memory");
            added.buffer->Unlock(first, 0, nullptr, 0);
        }
        CheckMemory(added);
    }

    // Lock a range (across the end now and then), check what it holds, write
    // into it and unlock it.
    void LockAndWrite()
    {
        Object* object = SecondaryOf(PickHandle({Handle::Kind::Buffer}));
        if (!object) {
            return;
        }
        // Offset and length are drawn separately, so their sum may pass the end. In a buffer of
        // 100 bytes, offset 80 with length 50 has to give 20 bytes at the end and 30 at the start.
        DWORD offset = in.ConsumeIntegralInRange<DWORD>(0, object->bytes - 1);
        DWORD bytes = in.ConsumeIntegralInRange<DWORD>(1, object->bytes);
        DWORD lockFlags = 0;
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            lockFlags = DSBLOCK_ENTIREBUFFER;
            break;
        case 1:
            lockFlags = DSBLOCK_FROMWRITECURSOR;
            break;
        case 2:
            // The buffer's size is the first offset outside it. The other draw takes any DWORD,
            // which may by chance lie inside.
            offset = in.ConsumeBool() ? object->bytes : in.ConsumeIntegral<DWORD>();
            break;
        case 3:
            // A length of 0 and one up to 64 bytes longer than the ring.
            bytes = in.ConsumeBool() ? 0 : object->bytes + in.ConsumeIntegralInRange<DWORD>(1, 64);
            break;
        default:
            break;
        }
        // One lock in six offers no room for the second part and must then stop at the buffer's
        // end.
        const bool withSecond = in.ConsumeIntegralInRange<int>(0, 5) != 0;
        void* first = nullptr;
        DWORD firstBytes = 0;
        void* second = nullptr;
        DWORD secondBytes = 0;
        const HRESULT code = Checked(*object, [&] {
            return object->buffer->Lock(offset, bytes, &first, &firstBytes, withSecond ? &second : nullptr,
                                        withSecond ? &secondBytes : nullptr, lockFlags);
        });
        if (FAILED(code)) {
            // The outputs start at null and 0, so this also catches a refusal that fills in one
            // part before it notices the error.
            Require(!first && firstBytes == 0 && !second && secondBytes == 0, "a refused lock hands out memory");
            Require(code != DSERR_BUFFERLOST || object->lost, "a lock answers lost on a buffer that is not");
            return;
        }
        Require(!object->lost, "a lost buffer was locked");
        Store& store = stores.at(object->store);
        Require(first && firstBytes > 0, "a lock hands out nothing");
        const uint8_t* begin = static_cast<uint8_t*>(first);
        if (store.base) {
            Require(begin >= store.base && begin + firstBytes <= store.base + object->bytes,
                    "a lock hands out memory outside the buffer");
            if (second) {
                // A wrapped range goes on at the very first byte, and its second part is shorter
                // than the buffer.
                Require(second == store.base && secondBytes > 0 && secondBytes < object->bytes,
                        "the part past the ring's end does not start at the buffer's start");
                Require(begin + firstBytes == store.base + object->bytes, "a wrapped lock stops short of the end");
            }
            // Exact positions can be demanded only where the layer does not move the range. Coded
            // buffers lock whole blocks, and a lock from the write cursor starts where that cursor
            // stands, not at the offset.
            if (!object->coded && !(lockFlags & DSBLOCK_FROMWRITECURSOR)) {
                // DSBLOCK_ENTIREBUFFER replaces the length but not the offset, so such a lock also
                // wraps when the offset is not 0.
                const DWORD asked = (lockFlags & DSBLOCK_ENTIREBUFFER) ? object->bytes : bytes;
                Require(DWORD(begin - store.base) == offset, "a lock starts elsewhere than asked");
                // For offset 80 and length 50 in 100 bytes the two parts add up to 50, and without
                // a second part the lock gives min(50, 100 - 80) = 20.
                Require(firstBytes + secondBytes == (withSecond ? asked : std::min(asked, object->bytes - offset)),
                        "a lock hands out another length than asked");
            }
        }
        const size_t at = store.base ? size_t(begin - store.base) : 0;
        if (!store.expected.empty()) {
            // Compared before the pattern goes in, so each lock also checks what earlier steps
            // left in the range.
            Require(SameBytes(begin, store.expected.data() + at, firstBytes), "locked memory lost what was written");
            if (second) {
                Require(SameBytes(second, store.expected.data(), secondBytes), "locked memory lost what was written");
            }
        }
        // Write a pattern and hand the range back, whole or in part.
        const uint8_t seed = in.ConsumeIntegral<uint8_t>();
        // Half the time Unlock is told of fewer bytes than the loop below writes, down to none.
        // The model still expects the whole pattern, since the bytes were put straight into the
        // shared memory.
        DWORD writeFirst = in.ConsumeBool() ? firstBytes : in.ConsumeIntegralInRange<DWORD>(0, firstBytes);
        // With the mask the largest float the pattern can form is 0x3F3F3F3F, about 0.75.
        const uint8_t mask = object->floatSamples ? 0x3F : 0xFF;
        for (DWORD i = 0; i < firstBytes; ++i) {
            static_cast<uint8_t*>(first)[i] = static_cast<uint8_t>(seed + i * 13) & mask;
        }
        for (DWORD i = 0; i < secondBytes; ++i) {
            // The second part uses another start and step than the first, so parts that were
            // swapped or mixed up show as a difference.
            static_cast<uint8_t*>(second)[i] = static_cast<uint8_t>(seed + 7 + i * 29) & mask;
        }
        if (!store.expected.empty() && store.base) {
            // The model copies the pattern before Unlock gives the range up, since the pointers
            // may not be used afterwards.
            std::memcpy(store.expected.data() + at, first, firstBytes);
            if (second) {
                std::memcpy(store.expected.data(), second, secondBytes);
            }
        }
        const HRESULT unlocked = Answer(object->buffer->Unlock(first, writeFirst, second, secondBytes));
        Require(unlocked == DS_OK, "an unlock of a locked range refused");
    }

    // Unlock with ranges no lock handed out: refused, nothing changes.
    void UnlockElsewhere()
    {
        Object* object = SecondaryOf(PickHandle({Handle::Kind::Buffer}));
        // The wrong ranges are worked out from where the memory starts, so the step needs a store
        // whose base is known.
        if (!object || !stores.at(object->store).base) {
            return;
        }
        uint8_t* base = stores.at(object->store).base;
        uint8_t* pointer = base;
        DWORD length = 0;
        // Four ranges that cannot be right: a byte just past the end, a length one more than the
        // buffer, a byte just before the start, and no pointer with a length. The target only
        // passes these pointers on and does not follow them.
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            pointer = base + object->bytes;
            length = 1;
            break;
        case 1:
            length = object->bytes + 1;
            break;
        case 2:
            pointer = base - 1;
            length = 1;
            break;
        default:
            pointer = nullptr;
            length = in.ConsumeIntegralInRange<DWORD>(1, 100);
            break;
        }
        const HRESULT code = Checked(*object, [&] { return object->buffer->Unlock(pointer, length, nullptr, 0); });
        Require(code == DSERR_INVALIDPARAM, "an unlock of memory outside the buffer accepted");
        // A refused unlock must not have touched the samples either, which the comparison inside
        // Checked does not look at.
        CheckMemory(*object);
    }

    void PlayOrStop()
    {
        Handle* handle = PickHandle({Handle::Kind::Buffer});
        if (!handle) {
            return;
        }
        Object& object = objects.at(handle->object);
        // One step in four stops the buffer, whether or not it plays. Stopping one that is already
        // stopped has to leave it stopped.
        if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
            const HRESULT code = Checked(object, [&] { return object.buffer->Stop(); });
            if (SUCCEEDED(code) && object.kind == Object::Kind::Secondary) {
                Require(!(View(object).status & DSBSTATUS_PLAYING), "a stopped buffer plays");
            }
            return;
        }
        // Play's first argument is reserved and must be 0. One call in sixteen passes 1, which
        // must be refused for a secondary buffer.
        const DWORD reserved = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 1 : 0;
        const DWORD priority = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<DWORD>() : 0;
        // Draws the two lowest flag bits, and half the time keeps only the looping one. A draw of
        // 3 thus becomes either 3 or DSBPLAY_LOOPING alone.
        const DWORD playFlags = in.ConsumeIntegralInRange<DWORD>(0, 3) & (in.ConsumeBool() ? 0xFF : DSBPLAY_LOOPING);
        const HRESULT code = Checked(object, [&] { return object.buffer->Play(reserved, priority, playFlags); });
        // What the primary buffer does with Play is held only to the documented codes and to
        // changing nothing on a refusal.
        if (object.kind != Object::Kind::Secondary) {
            return;
        }
        if (FAILED(code)) {
            Require(code != DSERR_BUFFERLOST || object.lost, "Play answers lost on a buffer that is not");
            return;
        }
        Require(!object.lost && reserved == 0, "a lost buffer or a reserved argument played");
        const DWORD status = View(object).status;
        // On a real-time device a short sound that does not loop may have
        // ended already.
        Require((status & DSBSTATUS_PLAYING) || (gRealTime && !(playFlags & DSBPLAY_LOOPING)),
                "a played buffer does not play");
        // This also holds for a sound that has already ended on a real-time device: it was not
        // asked to loop and shows no looping flag.
        Require(((status & DSBSTATUS_LOOPING) != 0) == ((playFlags & DSBPLAY_LOOPING) != 0),
                "a played buffer loops other than asked");
    }

    void SetCursor()
    {
        Object* object = SecondaryOf(PickHandle({Handle::Kind::Buffer}));
        if (!object) {
            return;
        }
        // One position in eight lies from the buffer's size to 8 bytes past it, so the first
        // invalid offset comes up too.
        const DWORD position = in.ConsumeIntegralInRange<int>(0, 7) == 0
                                   ? object->bytes + in.ConsumeIntegralInRange<DWORD>(0, 8)
                                   : in.ConsumeIntegralInRange<DWORD>(0, object->bytes - 1);
        // Asked before the call, because a sound that was playing may have ended by the time of
        // the later view.
        const bool playedBefore = gRealTime && (View(*object).status & DSBSTATUS_PLAYING);
        const HRESULT code = Checked(*object, [&] { return object->buffer->SetCurrentPosition(position); });
        if (FAILED(code)) {
            // Only a position outside may be refused. That holds for a lost buffer too, since its
            // state is not asked about here.
            Require(position >= object->bytes, "a cursor inside the buffer refused");
            return;
        }
        const BufferView view = View(*object);
        Require(view.play < object->bytes, "the play cursor lies outside the buffer");
        // A playing buffer on a real-time device plays on between the call and
        // the view, by as much as the feeder runs while the machine is busy.
        if (playedBefore) {
            return;
        }
        // The cursor may be rounded down but not up. With a block of 4 bytes it may lie at most
        // 2055 bytes before the position, since 4 * 2 + 2048 = 2056 is excluded. The first half of
        // the test keeps the unsigned difference from wrapping.
        Require(view.play <= position && position - view.play < std::max<DWORD>(object->blockAlign, 2) * 2 + 2048,
                "the play cursor is not where it was set");
    }

    void SetControl()
    {
        Handle* handle = PickHandle({Handle::Kind::Buffer});
        if (!handle) {
            return;
        }
        Object& object = objects.at(handle->object);
        const bool secondary = object.kind == Object::Kind::Secondary;
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            const LONG volume = PickRange(in, DSBVOLUME_MIN, DSBVOLUME_MAX);
            // The volume must read back on the primary buffer as well, while pan and frequency
            // below are checked on secondary buffers only.
            if (SUCCEEDED(Checked(object, [&] { return object.buffer->SetVolume(volume); }))) {
                Require(View(object).volume == volume, "the volume set does not read back");
            }
            break;
        }
        case 1: {
            const LONG pan = PickRange(in, DSBPAN_LEFT, DSBPAN_RIGHT);
            const HRESULT code = Checked(object, [&] { return object.buffer->SetPan(pan); });
            if (SUCCEEDED(code) && secondary) {
                Require(View(object).pan == pan, "the pan set does not read back");
            }
            break;
        }
        default: {
            // PickRange works with signed values. The smallest LONG turns into 2147483648 here,
            // which is simply another frequency far too high.
            DWORD frequency = static_cast<DWORD>(PickRange(in, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX));
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                frequency = DSBFREQUENCY_ORIGINAL;
            }
            const HRESULT code = Checked(object, [&] { return object.buffer->SetFrequency(frequency); });
            if (SUCCEEDED(code) && secondary) {
                // 0 is DSBFREQUENCY_ORIGINAL and reads back as the format's own rate: on a 22050
                // Hz buffer, setting 0 must give 22050.
                Require(View(object).frequency == (frequency == 0 ? object.formatRate : frequency),
                        "the frequency set does not read back");
            }
        }
        }
    }

    void QueryInterface()
    {
        if (handles.size() >= kMaxHandles) {
            return;
        }
        Handle* handle =
            PickHandle({Handle::Kind::Buffer, Handle::Kind::Buffer3D, Handle::Kind::Listener, Handle::Kind::Device});
        const IID& iid = *kInterfaces[in.ConsumeIntegralInRange<size_t>(0, std::size(kInterfaces) - 1)];
        // The key is copied out because adding a handle at the end may move the vector that the
        // picked handle lives in.
        const int objectId = handle ? handle->object : 0;
        // The pointer was stored untyped. A COM interface starts with IUnknown's three methods, so
        // any of the stored interfaces can be used as one.
        IUnknown* unknown = handle ? static_cast<IUnknown*>(handle->pointer) : ds;
        if (!handle) {
            // Through the device itself.
            Handle::Kind kind = Handle::Kind::Device;
            void* out = nullptr;
            const HRESULT code = Answer(unknown->QueryInterface(iid, &out));
            // The device must accept exactly these three and refuse the rest of the list, so the
            // test runs in both directions.
            Require(SUCCEEDED(code) == (iid == IID_IUnknown || iid == IID_IDirectSound || iid == IID_IDirectSound8),
                    "the device answers an interface it has not or refuses one it has");
            if (SUCCEEDED(code)) {
                // The new pointer holds a reference of its own even when it is the same address as
                // before.
                objects.at(0).references++;
                AddHandle(kind, 0, out);
            } else {
                Require(out == nullptr, "a refused QueryInterface hands out a pointer");
            }
            return;
        }
        Object& object = objects.at(objectId);
        void* out = reinterpret_cast<void*>(uintptr_t{0x5A5A});
        const HRESULT code = Answer(unknown->QueryInterface(iid, &out));
        if (FAILED(code)) {
            Require(out == nullptr, "a refused QueryInterface hands out a pointer");
            return;
        }
        // Counted on the object and not on the interface, because a buffer and its 3D interface,
        // or the primary buffer and its listener, share one count.
        object.references++;
        Handle::Kind kind = Handle::Kind::Buffer;
        if (object.kind == Object::Kind::Device) {
            kind = Handle::Kind::Device;
        } else if (iid == IID_IDirectSound3DBuffer) {
            Require(object.kind == Object::Kind::Secondary && (object.flags & DSBCAPS_CTRL3D),
                    "a 3D interface on a buffer made without DSBCAPS_CTRL3D");
            kind = Handle::Kind::Buffer3D;
        } else if (iid == IID_IDirectSound3DListener) {
            Require(object.kind == Object::Kind::Primary, "a listener on a secondary buffer");
            kind = Handle::Kind::Listener;
        } else {
            Require(iid == IID_IUnknown || iid == IID_IDirectSoundBuffer, "an interface no buffer has");
            // Also asked through the 3D interface or the listener, IUnknown and the buffer
            // interface have to lead back to the same buffer. COM tells objects apart by that.
            Require(out == object.buffer, "a buffer's interface is another object's");
        }
        AddHandle(kind, objectId, out);
    }

    void Set3D()
    {
        Handle* handle = PickHandle({Handle::Kind::Buffer3D});
        if (!handle) {
            return;
        }
        Object& object = objects.at(handle->object);
        auto* buffer3D = static_cast<IDirectSound3DBuffer*>(handle->pointer);
        const DWORD apply = PickApply(in);
        // Drawn for every case, needed or not. Separate declarators are evaluated in order, which
        // function arguments are not, so an input means the same calls with every compiler.
        const float x = PickFloat(in), y = PickFloat(in), z = PickFloat(in);
        // Starts from what is set now, and each case changes only the fields its call sets. The
        // comparison at the end then also notices a call that changes something else.
        DS3DBUFFER want = View(object).params;
        HRESULT code = DS_OK;
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            code = Checked(object, [&] { return buffer3D->SetPosition(x, y, z, apply); });
            want.vPosition = {x, y, z};
            break;
        case 1:
            code = Checked(object, [&] { return buffer3D->SetVelocity(x, y, z, apply); });
            want.vVelocity = {x, y, z};
            break;
        case 2:
            code = Checked(object, [&] { return buffer3D->SetMinDistance(x, apply); });
            want.flMinDistance = x;
            break;
        case 3:
            code = Checked(object, [&] { return buffer3D->SetMaxDistance(x, apply); });
            want.flMaxDistance = x;
            break;
        case 4: {
            // Mode 3 is one past the last of the three modes DirectSound defines.
            const DWORD mode = in.ConsumeIntegralInRange<DWORD>(0, 3);
            code = Checked(object, [&] { return buffer3D->SetMode(mode, apply); });
            want.dwMode = mode;
            break;
        }
        case 5: {
            // Angles go up to 400, past the full circle of 360 degrees, and the inside one may be
            // larger than the outside one.
            const DWORD inside = in.ConsumeIntegralInRange<DWORD>(0, 400);
            const DWORD outside = in.ConsumeIntegralInRange<DWORD>(0, 400);
            code = Checked(object, [&] { return buffer3D->SetConeAngles(inside, outside, apply); });
            want.dwInsideConeAngle = inside;
            want.dwOutsideConeAngle = outside;
            break;
        }
        case 6: {
            const LONG volume = PickRange(in, DSBVOLUME_MIN, DSBVOLUME_MAX);
            code = Checked(object, [&] { return buffer3D->SetConeOutsideVolume(volume, apply); });
            want.lConeOutsideVolume = volume;
            break;
        }
        default: {
            DS3DBUFFER params = want;
            params.vPosition = {x, y, z};
            params.flMinDistance = PickFloat(in);
            params.flMaxDistance = PickFloat(in);
            params.dwMode = in.ConsumeIntegralInRange<DWORD>(0, 3);
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                // If the layer accepted a wrong size, the value would be part of what is expected,
                // while the view carries the right size. The comparison below would then fail.
                params.dwSize = in.ConsumeIntegral<DWORD>();
            }
            code = Checked(object, [&] { return buffer3D->SetAllParameters(&params, apply); });
            want = params;
        }
        }
        if (SUCCEEDED(code)) {
            const DS3DBUFFER now = View(object).params;
            // Required for deferred settings as well: the getters have to tell the value last set,
            // not the one currently heard.
            Require(SameBytes(&now, &want, sizeof want), "a 3D setting does not read back as set");
        }
    }

    IDirectSound3DListener* AnyListener()
    {
        Handle* handle = PickHandle({Handle::Kind::Listener});
        return handle ? static_cast<IDirectSound3DListener*>(handle->pointer) : nullptr;
    }

    void SetListener()
    {
        IDirectSound3DListener* listener = AnyListener();
        if (!listener) {
            return;
        }
        const DWORD apply = PickApply(in);
        const float x = PickFloat(in), y = PickFloat(in), z = PickFloat(in);
        // The listener is not part of BufferView, so Checked cannot watch it. The step takes its
        // own pictures before and after the call.
        const DS3DLISTENER before = ListenerView(listener);
        DS3DLISTENER want = before;
        HRESULT code = DS_OK;
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            code = Answer(listener->SetPosition(x, y, z, apply));
            want.vPosition = {x, y, z};
            break;
        case 1:
            code = Answer(listener->SetVelocity(x, y, z, apply));
            want.vVelocity = {x, y, z};
            break;
        case 2: {
            const float tx = PickFloat(in), ty = PickFloat(in), tz = PickFloat(in);
            code = Answer(listener->SetOrientation(x, y, z, tx, ty, tz, apply));
            // The vectors must read back as they were given, not brought to length 1.
            want.vOrientFront = {x, y, z};
            want.vOrientTop = {tx, ty, tz};
            break;
        }
        case 3:
            code = Answer(listener->SetDistanceFactor(x, apply));
            want.flDistanceFactor = x;
            break;
        case 4:
            code = Answer(listener->SetRolloffFactor(x, apply));
            want.flRolloffFactor = x;
            break;
        case 5:
            code = Answer(listener->SetDopplerFactor(x, apply));
            want.flDopplerFactor = x;
            break;
        default: {
            DS3DLISTENER params = before;
            params.vPosition = {x, y, z};
            params.flRolloffFactor = PickFloat(in);
            params.flDopplerFactor = PickFloat(in);
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                params.dwSize = in.ConsumeIntegral<DWORD>();
            }
            code = Answer(listener->SetAllParameters(&params, apply));
            // Takes over all fields at once, the size included. A wrong size that was accepted
            // would not match the view's.
            want = params;
        }
        }
        const DS3DLISTENER after = ListenerView(listener);
        if (FAILED(code)) {
            Require(SameBytes(&after, &before, sizeof after), "a refused listener call changed the listener");
        } else {
            Require(SameBytes(&after, &want, sizeof after), "a listener setting does not read back as set");
        }
    }

    void Commit()
    {
        IDirectSound3DListener* listener = AnyListener();
        if (!listener) {
            return;
        }
        // Deferred settings already read back before they are committed, so the commit may change
        // what is heard but nothing the listener tells.
        const DS3DLISTENER before = ListenerView(listener);
        Require(Answer(listener->CommitDeferredSettings()) == DS_OK, "a commit refused");
        const DS3DLISTENER after = ListenerView(listener);
        Require(SameBytes(&after, &before, sizeof after), "a commit changed what the listener reads back");
    }

    void LoseOrReturn()
    {
        const bool lose = in.ConsumeBool();
        device.SimulateDeviceLoss(lose);
        if (lose) {
            // Counts only the change from present to away. Losing the device twice in a row is one
            // loss, and a Restore after it must give the memory back only once.
            losses += lost ? 0 : 1;
            lost = true;
            for (auto& [id, object] : objects) {
                if (object.kind == Object::Kind::Secondary) {
                    object.lost = true;
                }
            }
        } else {
            // The buffers' own flags stay set: the device is back, but each buffer is lost until
            // it is restored.
            lost = false;
        }
        for (auto& [id, object] : objects) {
            if (object.kind == Object::Kind::Secondary) {
                View(object); // checks the lost state
            }
        }
    }

    void Restore()
    {
        Object* object = SecondaryOf(PickHandle({Handle::Kind::Buffer}));
        if (!object) {
            return;
        }
        // Remembered before the call, because restoring a buffer that was not lost must succeed
        // without stopping it or clearing its memory. That case leaves the method early.
        const bool wasLost = object->lost;
        const HRESULT code = Checked(*object, [&] { return object->buffer->Restore(); });
        if (FAILED(code)) {
            // While the device is there a Restore has to work, whatever the buffer's state.
            Require(code == DSERR_BUFFERLOST && lost, "a restore refused while the device is there");
            return;
        }
        Require(!lost || !wasLost, "a lost buffer restored while the device is away");
        object->lost = false;
        const BufferView view = View(*object);
        if (!wasLost) {
            return;
        }
        Require(!(view.status & DSBSTATUS_PLAYING) && view.play == 0, "a restored buffer is not stopped at 0");
        // The memory comes back without its samples, silence in every buffer
        // sharing it, once a loss: a later Restore of a buffer sharing it
        // keeps what was written since.
        std::vector<uint8_t> memory;
        Require(ReadMemory(*object, memory), "a restored buffer cannot be locked");
        Store& store = stores.at(object->store);
        // Take two buffers sharing memory through one loss. Restoring the first gives silence and
        // notes loss 1 here. If samples are then written through it, restoring the second finds
        // the same number and must leave those samples in place.
        if (store.givenBackAfter == losses) {
            Require(memory == store.expected, "a second Restore after one loss changed the memory");
            return;
        }
        store.givenBackAfter = losses;
        Require(std::all_of(memory.begin(), memory.end(), [&](uint8_t b) { return b == memory[0]; }),
                "a restored buffer's memory is not silence");
        store.expected = memory;
        LearnBase(*object);
    }

    // Where the store's memory starts, as a whole-buffer lock shows it.
    void LearnBase(Object& object)
    {
        Store& store = stores.at(object.store);
        void* first = nullptr;
        DWORD firstBytes = 0;
        // A failed lock just leaves the start unknown, since a lost buffer cannot show it.
        if (object.buffer->Lock(0, 0, &first, &firstBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) != DS_OK) {
            return;
        }
        // The address must stay the same for the store's whole life, through a loss and Restore
        // too. The range checks in LockAndWrite measure from it.
        Require(!store.base || store.base == first, "a buffer's memory moved");
        store.base = static_cast<uint8_t*>(first);
        object.buffer->Unlock(first, 0, nullptr, 0);
    }

    void Render()
    {
        const uint32_t frames = in.ConsumeIntegralInRange<uint32_t>(1, kMaxRenderFrames);
        if (gRealTime) {
            // The device plays on by itself: give its feeder a moment, a
            // microsecond for each frame the offline device would render.
            std::this_thread::sleep_for(std::chrono::microseconds(frames));
        } else {
            RenderOffline(frames);
        }
        // Viewing the buffers is the check here: after playing on, the cursors must still lie
        // inside and the lost states must be unchanged.
        for (auto& [id, object] : objects) {
            if (object.kind == Object::Kind::Secondary) {
                View(object);
            }
        }
    }

    void RenderOffline(uint32_t frames)
    {
        std::vector<float> out(size_t(frames) * 2 * 2); // room for either sample type
        Require(device.RenderFrames(out.data(), frames), "the offline device does not render");
        // A frame of two floats is stereo Float32, the sample type that can hold a NaN or an
        // infinity. For 16-bit output every bit pattern is a number, so nothing is tested.
        if (device.FrameBytes() == 2 * sizeof(float)) {
            for (size_t i = 0; i < size_t(frames) * 2; ++i) {
                Require(std::isfinite(out[i]), "a rendered sample is not a number");
            }
        }
    }

    void AddRefOrRelease()
    {
        if (handles.empty()) {
            return;
        }
        const size_t index = in.ConsumeIntegralInRange<size_t>(0, handles.size() - 1);
        // A copy, since both branches change the vector it comes from.
        const Handle handle = handles[index];
        IUnknown* unknown = static_cast<IUnknown*>(handle.pointer);
        Object& object = objects.at(handle.object);
        // With the list full the step releases, whatever was drawn, so the limit cannot block it.
        if (in.ConsumeBool() && handles.size() < kMaxHandles) {
            const ULONG count = unknown->AddRef();
            // The model's count goes up in the same expression, and the layer must answer exactly
            // the new value.
            Require(count == ++object.references, "AddRef answers another count");
            handles.push_back(handle);
            return;
        }
        ReleaseHandle(index);
    }

    void ReleaseHandle(size_t index)
    {
        // Copied before it is erased, because the pointer and the key are needed afterwards.
        const Handle handle = handles[index];
        handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(index));
        Object& object = objects.at(handle.object);
        const ULONG count = static_cast<IUnknown*>(handle.pointer)->Release();
        // For objects sharing a count this also shows that each interface releases the common
        // count and not one of its own.
        Require(count == --object.references, "Release answers another count");
        if (count == 0) {
            Require(object.kind != Object::Kind::Device, "the device object's own reference was released");
            // The samples may outlive the buffer they were made with: the store goes only with the
            // last duplicate. Objects without a store are told by the negative key.
            if (object.store >= 0 && --stores.at(object.store).users == 0) {
                stores.erase(object.store);
            }
            // Comes last, as the reference to the object is used up to here. No handle can still
            // name it, since each handle is one reference and none are left.
            objects.erase(handle.object);
        }
    }

    // Null outputs, wrong struct sizes and unknown arguments are refused
    // without a change.
    void BadArguments()
    {
        Object* secondary = SecondaryOf(PickHandle({Handle::Kind::Buffer}));
        if (!secondary) {
            return;
        }
        Object& object = *secondary;
        IDirectSoundBuffer* buffer = object.buffer;
        // The refusals demanded here do not depend on the buffer's state, so they must also come
        // from a lost or a playing buffer, and Checked makes sure it stays as it was.
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            Require(Checked(object, [&] { return buffer->GetVolume(nullptr); }) == DSERR_INVALIDPARAM,
                    "GetVolume without room");
            break;
        case 1:
            Require(Checked(object, [&] { return buffer->GetStatus(nullptr); }) == DSERR_INVALIDPARAM,
                    "GetStatus without room");
            break;
        case 2:
            Require(Checked(object, [&] { return buffer->GetCurrentPosition(nullptr, nullptr); }) == DSERR_INVALIDPARAM,
                    "GetCurrentPosition without room");
            break;
        case 3: {
            DSBCAPS caps = {};
            // Any size from 0 to one byte less than the struct needs.
            caps.dwSize = in.ConsumeIntegralInRange<DWORD>(0, sizeof(DSBCAPS) - 1);
            Require(Checked(object, [&] { return buffer->GetCaps(&caps); }) == DSERR_INVALIDPARAM,
                    "GetCaps with a short struct");
            break;
        }
        case 4: {
            void* first = nullptr;
            DWORD firstBytes = 0;
            Require(Checked(object, [&] { return buffer->Lock(0, 1, nullptr, &firstBytes, nullptr, nullptr, 0); }) ==
                        DSERR_INVALIDPARAM,
                    "Lock without room for its pointer");
            Require(Checked(object, [&] { return buffer->Lock(0, 1, &first, nullptr, nullptr, nullptr, 0); }) ==
                        DSERR_INVALIDPARAM,
                    "Lock without room for its length");
            break;
        }
        case 5: {
            std::vector<uint8_t> record = PickFormat(in, false);
            // No particular answer is demanded, only a documented one that leaves the buffer alone
            // if it is a refusal.
            Checked(object, [&] { return buffer->SetFormat(reinterpret_cast<WAVEFORMATEX*>(record.data())); });
            break;
        }
        case 6:
            Require(Checked(object, [&] { return buffer->Initialize(ds, nullptr); }) == DSERR_ALREADYINITIALIZED,
                    "a second Initialize accepted");
            break;
        case 7:
            Require(Checked(object, [&] { return buffer->QueryInterface(IID_IUnknown, nullptr); }) ==
                        DSERR_INVALIDPARAM,
                    "QueryInterface without room");
            break;
        case 8: {
            Handle* handle3D = PickHandle({Handle::Kind::Buffer3D});
            if (handle3D) {
                // The 3D handle is picked separately and may belong to another buffer than the one
                // above, so the comparison has to watch its owner.
                Object& owner = objects.at(handle3D->object);
                auto* buffer3D = static_cast<IDirectSound3DBuffer*>(handle3D->pointer);
                DS3DBUFFER params = {};
                params.dwSize = in.ConsumeIntegral<DWORD>();
                // The size drawn can happen to be the right one, and then there is no refusal to
                // expect.
                if (params.dwSize != sizeof(DS3DBUFFER)) {
                    Require(Checked(owner, [&] { return buffer3D->GetAllParameters(&params); }) == DSERR_INVALIDPARAM,
                            "GetAllParameters with a struct of another size");
                }
                Require(Checked(owner, [&] { return buffer3D->GetPosition(nullptr); }) == DSERR_INVALIDPARAM,
                        "GetPosition without room");
            }
            break;
        }
        default: {
            DSBUFFERDESC desc = {};
            desc.dwSize = sizeof(DSBUFFERDESC);
            IDirectSoundBuffer* made = nullptr;
            // A missing description, then a missing place for the result, each with the other
            // argument present, so that neither refusal can hide the other.
            Require(Answer(ds->CreateSoundBuffer(nullptr, &made, nullptr)) == DSERR_INVALIDPARAM && !made,
                    "a creation without a description");
            Require(Answer(ds->CreateSoundBuffer(&desc, nullptr, nullptr)) == DSERR_INVALIDPARAM,
                    "a creation without room for the buffer");
            Require(Answer(ds->DuplicateSoundBuffer(buffer, nullptr)) == DSERR_INVALIDPARAM,
                    "a duplicate without room for it");
        }
        }
    }

    void DeviceCalls()
    {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            DSCAPS caps = {};
            caps.dwSize = in.ConsumeBool() ? sizeof(DSCAPS) : in.ConsumeIntegral<DWORD>();
            const HRESULT code = Answer(ds->GetCaps(&caps));
            // The call must succeed for the right size and fail for any other. The size drawn at
            // random may be the right one too, so it is compared after the call.
            Require(SUCCEEDED(code) == (caps.dwSize == sizeof(DSCAPS)), "GetCaps judges its struct's size wrongly");
            break;
        }
        case 1: {
            // 1 to 4 are the defined levels, and 0 and 5 lie just outside. An accepted level stays
            // in force for the rest of the run.
            const DWORD level = in.ConsumeIntegralInRange<DWORD>(0, 5);
            Answer(ds->SetCooperativeLevel(nullptr, level));
            break;
        }
        case 2: {
            DWORD config = 0;
            // The answers to these calls are held to the documented list only; whether they
            // succeed is left open.
            Answer(ds->GetSpeakerConfig(in.ConsumeBool() ? &config : nullptr));
            Answer(ds->SetSpeakerConfig(in.ConsumeIntegral<DWORD>()));
            break;
        }
        case 3:
            Answer(ds->Compact());
            break;
        case 4:
            Require(Answer(ds->Initialize(nullptr)) == DSERR_ALREADYINITIALIZED, "a second device Initialize accepted");
            break;
        default: {
            DWORD certified = 7;
            Answer(ds->VerifyCertification(in.ConsumeBool() ? &certified : nullptr));
        }
        }
    }

    // The primary buffer (asked for with or without 3D control) and, through
    // it, the listener.
    void ObtainPrimary()
    {
        // One request can bring two handles, the buffer and its listener, so room for both is
        // needed before it starts.
        if (handles.size() + 2 > kMaxHandles) {
            return;
        }
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(DSBUFFERDESC);
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (in.ConsumeBool() ? DSBCAPS_CTRL3D : 0) |
                       (in.ConsumeBool() ? DSBCAPS_CTRLVOLUME : 0);
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            desc.dwBufferBytes = 64; // a primary buffer has no size of its own
        }
        IDirectSoundBuffer* primary = nullptr;
        const HRESULT code = Answer(ds->CreateSoundBuffer(&desc, &primary, nullptr));
        if (FAILED(code)) {
            // The size of 64 is the only thing in this description that may lead to a refusal.
            Require(desc.dwBufferBytes != 0 && !primary, "a primary buffer refused");
            return;
        }
        int id = -1;
        for (auto& [objectId, object] : objects) {
            if (object.kind == Object::Kind::Primary) {
                // There is one primary buffer per device, so while any reference to it is held, a
                // further request must give the same pointer.
                Require(object.buffer == primary, "a second primary buffer");
                id = objectId;
            }
        }
        // Also reached when an earlier primary buffer was released to the last reference, as its
        // entry is gone then. The new entry starts with 0 references and gets its first below.
        if (id < 0) {
            Object object;
            object.kind = Object::Kind::Primary;
            object.buffer = primary;
            id = AddObject(object);
        }
        Object& object = objects.at(id);
        object.references++;
        // If the buffer is first asked for without 3D control and later with it, the listener must
        // be there from then on, even after another request without it.
        object.flags |= desc.dwFlags;
        AddHandle(Handle::Kind::Buffer, id, primary);

        void* listener = nullptr;
        const HRESULT asked = Answer(primary->QueryInterface(IID_IDirectSound3DListener, &listener));
        Require(SUCCEEDED(asked) == ((object.flags & DSBCAPS_CTRL3D) != 0),
                "the listener comes from a primary buffer without 3D control, or not from one with it");
        if (SUCCEEDED(asked)) {
            // The listener adds to the primary buffer's own count, so releasing either one answers
            // the same sequence of numbers.
            object.references++;
            AddHandle(Handle::Kind::Listener, id, listener);
        }
    }

    // Every reference the target holds comes back; the device keeps its own.
    void ReleaseEverything()
    {
        // ReleaseHandle checks each count on the way, so a missing or surplus reference shows at
        // the object it belongs to.
        while (!handles.empty()) {
            ReleaseHandle(handles.size() - 1);
        }
        Require(objects.size() == 1, "an object outlives its last reference");
        // Going to 2 and back to 1 shows that just the owner's reference is left. One still held
        // inside the layer, say by a buffer that was not freed, would make both numbers higher.
        Require(ds->AddRef() == 2 && ds->Release() == 1, "the device holds references that are not its own");
    }

    ByteChoices& in;
    // Only borrowed: the caller must keep the device alive until Run has returned.
    openal::SoundOutputDevice& device;
    IDirectSound8* ds = nullptr;
    // Steps hold references to entries while others are added, which a map allows and a vector
    // would not.
    std::map<int, Object> objects;
    std::map<int, Store> stores;
    std::vector<Handle> handles;
    // 0 is taken by the device.
    int nextObject = 1;
    int nextStore = 0;
    // Whether the device is away now. Each object has its own flag besides, because a buffer stays
    // lost after the device returns.
    bool lost = false;
    int losses = 0; // times the device went away
    // SOUNDFILE_FUZZ_TRACE=1 lists the steps, to follow a saved input.
    const bool trace = std::getenv("SOUNDFILE_FUZZ_TRACE") != nullptr;
    // Numbers the lines of the trace and has no part in the checks.
    int calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // OpenAL Soft's notes on stderr would drown the fuzzer's own.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Read once per process, so one fuzzing or replay run uses the same kind of device for all its
    // inputs. Any value but "silent" leaves the offline device in use.
    const char* device = std::getenv("SOUNDFILE_FUZZ_DEVICE");
    gRealTime = device && std::string(device) == "silent";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteChoices in(data, size);
    // Both devices read the same leading bytes, so that one corpus serves both.
    openal::OfflineDeviceOptions options;
    // All four are usual output rates. Buffers draw their own rates, so most of them have to be
    // converted while rendering.
    static const uint32_t rates[] = {48000, 44100, 22050, 8000};
    options.sampleRate = rates[in.ConsumeIntegralInRange<size_t>(0, std::size(rates) - 1)];
    options.sampleType = in.ConsumeBool() ? openal::RenderSampleType::Float32 : openal::RenderSampleType::Int16;
    // One input in eight lets the device use HRTF if it can. Only then may a buffer that asks for
    // it get a plain DS_OK in place of DS_NO_VIRTUALIZATION.
    options.hrtf = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? openal::HrtfMode::Auto : openal::HrtfMode::Off;
    std::string error;
    std::unique_ptr<openal::SoundOutputDevice> device =
        gRealTime ? openal::OpenSilentDevice(openal::SilentDeviceOptions{}, &error)
                  : openal::OpenOfflineDevice(options, &error);
    Require(device != nullptr, gRealTime ? "the silent device does not open" : "the offline device does not open");
    // The session is a temporary that ends with this statement, and the device is closed after it,
    // at the end of the function.
    Session(in, *device).Run();
    return 0;
}
