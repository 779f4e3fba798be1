// The check-only device against the offline device it stands for: the same
// descriptions, the same calls after, the same answers. A check-only device
// opens only before OpenAL Soft is loaded, so each case runs on it first and
// on the offline device after, in a program of its own; its refusals of what
// it cannot stand for come before that and hold either way.
#include "offline_rig.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using openal::OfflineDeviceOptions;
using openal::SoundOutputDevice;

// A format record with room for its extension.
struct Record {
    // Zero-filled, so a field that a builder leaves alone reads as 0. 64 bytes hold the largest
    // format used here, WAVEFORMATEXTENSIBLE, and the alignment lets the bytes be read in place as
    // a WAVEFORMATEX.
    alignas(8) unsigned char bytes[64] = {};
    // The reference points into this record's own bytes: a copied record has its own format, and a
    // pointer taken from here lasts only as long as the record does.
    WAVEFORMATEX& Format() { return *reinterpret_cast<WAVEFORMATEX*>(bytes); }
};

// The tag is replaced after PcmFormat has filled the record, so the other fields stay as PcmFormat
// set them, whatever the tag. No extension is written, which is what the row "MS ADPCM without
// coefficients" relies on.
Record Plain(WORD tag, WORD channels, DWORD rate, WORD bits)
{
    Record record;
    WAVEFORMATEX& format = record.Format();
    format = PcmFormat(channels, rate, bits);
    format.wFormatTag = tag;
    return record;
}

// The rate is fixed at 48000. `validBits` 0 means that every bit of the container counts; the row
// with 20 valid bits of 24 passes both numbers.
Record Extensible(WORD channels, WORD bits, DWORD mask, const GUID& subFormat, WORD validBits = 0)
{
    Record record;
    WAVEFORMATEXTENSIBLE extensible = {};
    extensible.Format = PcmFormat(channels, 48000, bits);
    extensible.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The extension size counts only what follows the WAVEFORMATEX part: 40 - 18 = 22 bytes.
    extensible.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    extensible.Samples.wValidBitsPerSample = validBits ? validBits : bits;
    extensible.dwChannelMask = mask;
    extensible.SubFormat = subFormat;
    std::memcpy(record.bytes, &extensible, sizeof(extensible));
    return record;
}

// IMA ADPCM with blocks of `blockAlign` bytes and `samplesPerBlock` as given.
Record Ima(WORD channels, WORD blockAlign, WORD samplesPerBlock)
{
    Record record;
    WAVEFORMATEX& format = record.Format();
    format.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    format.nChannels = channels;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 4;
    format.nBlockAlign = blockAlign;
    // Whole-number division rounds down: for blocks of 256 bytes and 505 samples, 22050 * 256 /
    // 505 gives 11177.
    format.nAvgBytesPerSec = 22050u * blockAlign / samplesPerBlock;
    format.cbSize = 2;
    // The samples per block are the two extension bytes that cbSize declares, directly behind the
    // WAVEFORMATEX. A mono block of 256 bytes has a 4-byte header holding one sample, then 252
    // bytes of two samples each: 1 + 504 = 505. Stereo with 512 bytes has a header for each
    // channel and also comes to 505, so a count of 500 contradicts its block size.
    std::memcpy(record.bytes + sizeof(WAVEFORMATEX), &samplesPerBlock, sizeof(samplesPerBlock));
    return record;
}

// One buffer description to try. The last two members have defaults, so that a row names them only
// when it is about the 3D algorithm or the description's size. The record is held by value, and
// the description built from a case points into it.
struct Case {
    const char* name;
    Record record;
    DWORD flags;
    DWORD bytes;
    GUID algorithm = DS3DALG_DEFAULT;
    DWORD descriptionSize = sizeof(DSBUFFERDESC);
};

// A whole number of frames for frame sizes of 1, 2, 4 and 8 bytes. Rows with frames of 6, 12 or 24
// bytes, or with ADPCM blocks, give a multiple of their own, so that a partial frame occurs only
// where the row is about it.
constexpr DWORD kBytes = 8192;
// Six bits set, one for each of the six channels it is used with.
constexpr DWORD kSpeakers51 = 0x3F;

// The rows carry no expected answer: the offline device's transcript is the expectation. A new row
// therefore needs only a description, and it may be one that both devices refuse.
std::vector<Case> Cases()
{
    const Record mono16 = Plain(WAVE_FORMAT_PCM, 1, 44100, 16);
    // Sizes that are meant to be odd are written out: 6 bytes are less than one 8-byte frame of
    // 32-bit stereo, and 4 * 100 + 3 leaves three bytes after 100 frames of 16-bit stereo.
    std::vector<Case> cases = {
        {"8-bit mono", Plain(WAVE_FORMAT_PCM, 1, 22050, 8), kFlags2D, kBytes},
        {"16-bit stereo", Plain(WAVE_FORMAT_PCM, 2, 44100, 16), kFlags2D, kBytes},
        {"24-bit stereo", Plain(WAVE_FORMAT_PCM, 2, 96000, 24), kFlags2D, 6 * 1000},
        {"32-bit mono", Plain(WAVE_FORMAT_PCM, 1, 48000, 32), kFlags2D, kBytes},
        {"12-bit mono", Plain(WAVE_FORMAT_PCM, 1, 48000, 12), kFlags2D, kBytes},
        {"float stereo", Plain(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), kFlags2D, kBytes},
        {"64-bit float", Plain(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 64), kFlags2D, kBytes},
        {"A-law", Plain(WAVE_FORMAT_ALAW, 1, 8000, 8), kFlags2D, kBytes},
        {"mu-law stereo", Plain(WAVE_FORMAT_MULAW, 2, 8000, 8), kFlags2D, kBytes},
        {"IMA ADPCM mono", Ima(1, 256, 505), kFlags2D, 256 * 8},
        {"IMA ADPCM stereo", Ima(2, 512, 505), kFlags2D, 512 * 8},
        {"IMA ADPCM, wrong samples per block", Ima(1, 256, 500), kFlags2D, 256 * 8},
        {"MS ADPCM without coefficients", Plain(WAVE_FORMAT_ADPCM, 1, 22050, 4), kFlags2D, kBytes},
        {"3 channels", Plain(WAVE_FORMAT_PCM, 3, 48000, 16), kFlags2D, 6 * 1000},
        {"quad", Plain(WAVE_FORMAT_PCM, 4, 48000, 16), kFlags2D, kBytes},
        {"5.1 extensible", Extensible(6, 16, kSpeakers51, KSDATAFORMAT_SUBTYPE_PCM), kFlags2D, 12 * 500},
        {"5.1 extensible float", Extensible(6, 32, kSpeakers51, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), kFlags2D, 24 * 200},
        {"stereo extensible, 20 valid bits of 24", Extensible(2, 24, 0x3, KSDATAFORMAT_SUBTYPE_PCM, 20), kFlags2D,
         6 * 1000},
        {"4 channels, mask 0x107", Extensible(4, 16, 0x107, KSDATAFORMAT_SUBTYPE_PCM), kFlags2D, kBytes},
        {"3D mono 16-bit", mono16, kFlags3D, kBytes},
        {"3D mono 8-bit", Plain(WAVE_FORMAT_PCM, 1, 11025, 8), kFlags3D, kBytes},
        {"3D stereo", Plain(WAVE_FORMAT_PCM, 2, 44100, 16), kFlags3D, kBytes},
        {"3D float", Plain(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32), kFlags3D, kBytes},
        {"3D IMA ADPCM", Ima(1, 256, 505), kFlags3D, 256 * 8},
        {"3D mu-law", Plain(WAVE_FORMAT_MULAW, 1, 8000, 8), kFlags3D, kBytes},
        {"3D no virtualization", mono16, kFlags3D, kBytes, DS3DALG_NO_VIRTUALIZATION},
        {"3D full HRTF", mono16, kFlags3D, kBytes, DS3DALG_HRTF_FULL},
        {"3D light HRTF", mono16, kFlags3D, kBytes, DS3DALG_HRTF_LIGHT},
        {"3D unknown algorithm", mono16, kFlags3D, kBytes, IID_IDirectSound8},
        {"3D, description without the algorithm", mono16, kFlags3D, kBytes, DS3DALG_HRTF_FULL,
         offsetof(DSBUFFERDESC, guid3DAlgorithm)},
        {"3D with pan", mono16, kFlags3D | DSBCAPS_CTRLPAN, kBytes},
        {"in hardware", mono16, kFlags2D | DSBCAPS_LOCHARDWARE, kBytes},
        {"in software", mono16, kFlags2D | DSBCAPS_LOCSOFTWARE, kBytes},
        {"in hardware and software", mono16, kFlags2D | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, kBytes},
        {"static, with effects", mono16, kFlags2D | DSBCAPS_STATIC | DSBCAPS_CTRLFX, kBytes},
        {"an unknown flag", mono16, kFlags2D | 0x80000000u, kBytes},
        {"no controls", mono16, 0, kBytes},
        {"below the smallest size", mono16, kFlags2D, DSBSIZE_MIN - 1},
        {"the smallest size", Plain(WAVE_FORMAT_PCM, 1, 8000, 8), kFlags2D, DSBSIZE_MIN},
        {"less than a frame", Plain(WAVE_FORMAT_PCM, 2, 44100, 32), kFlags2D, 6},
        {"not whole frames", Plain(WAVE_FORMAT_PCM, 2, 44100, 16), kFlags2D, 4 * 100 + 3},
        {"beyond the largest size", mono16, kFlags2D, DSBSIZE_MAX + 1},
        {"the description's wrong size", mono16, kFlags2D, kBytes, DS3DALG_DEFAULT, sizeof(DSBUFFERDESC) + 4},
        {"rate 0", Plain(WAVE_FORMAT_PCM, 1, 0, 16), kFlags2D, kBytes},
        {"rate 1", Plain(WAVE_FORMAT_PCM, 1, 1, 16), kFlags2D, kBytes},
        {"rate 384000", Plain(WAVE_FORMAT_PCM, 1, 384000, 16), kFlags2D, kBytes},
        {"no channels", Plain(WAVE_FORMAT_PCM, 0, 44100, 16), kFlags2D, kBytes},
        {"an unknown format tag", Plain(0x0055, 2, 44100, 16), kFlags2D, kBytes},
    };
    // These two rows spoil one field of an otherwise consistent record, so they are built apart
    // from the table. 16-bit stereo has 4-byte frames, not 3.
    Record badBlock = Plain(WAVE_FORMAT_PCM, 2, 44100, 16);
    badBlock.Format().nBlockAlign = 3;
    cases.push_back({"a wrong block align", badBlock, kFlags2D, kBytes});
    Record badAverage = Plain(WAVE_FORMAT_PCM, 2, 44100, 16);
    // The consistent value would be 44100 * 4 = 176400.
    badAverage.Format().nAvgBytesPerSec = 1;
    cases.push_back({"a wrong byte rate", badAverage, kFlags2D, kBytes});
    return cases;
}

// Every answer of a creation and of the calls a channel makes after it,
// with what the getters give back, as text.
std::string Transcript(IDirectSound8* device, Case& each)
{
    DSBUFFERDESC desc = {};
    // The size may differ from the real structure's. With the offset of guid3DAlgorithm as the
    // size, the algorithm is still written below but lies outside what the description declares.
    desc.dwSize = each.descriptionSize;
    desc.dwFlags = each.flags;
    desc.dwBufferBytes = each.bytes;
    desc.lpwfxFormat = &each.record.Format();
    desc.guid3DAlgorithm = each.algorithm;
    IDirectSoundBuffer* raw = nullptr;
    std::string text = "create " + std::to_string(device->CreateSoundBuffer(&desc, &raw, nullptr));
    // For a refused creation the result code is the whole transcript.
    if (!raw) {
        return text;
    }
    // Takes over the reference that the creation returned. The buffer goes when this function
    // returns, so one case leaves none behind for the next on the same device.
    ComPtr<IDirectSoundBuffer> buffer = ComPtr<IDirectSoundBuffer>::Adopt(raw);
    // Appends the call's label, its result as a decimal number and a value, which is 0 for calls
    // that give none. A successful SetVolume(-600) adds "; SetVolume -600 0 0".
    const auto add = [&](const char* call, HRESULT result, long long value = 0) {
        text += std::string("; ") + call + " " + std::to_string(result) + " " + std::to_string(value);
    };
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    add("GetCaps", buffer->GetCaps(&caps), caps.dwFlags);
    add("bytes", DS_OK, caps.dwBufferBytes);
    DWORD formatBytes = 0;
    add("GetFormat size", buffer->GetFormat(nullptr, 0, &formatBytes), formatBytes);
    DWORD frequency = 0;
    add("GetFrequency", buffer->GetFrequency(&frequency), frequency);
    add("SetFrequency 22050", buffer->SetFrequency(22050));
    // Below DirectSound's lowest frequency of 100 Hz, to compare how both devices answer a value
    // out of range.
    add("SetFrequency 1", buffer->SetFrequency(1));
    add("SetVolume -600", buffer->SetVolume(-600));
    // Volumes run from -10000 to 0 hundredths of a decibel, so 1 is just above the top.
    add("SetVolume 1", buffer->SetVolume(1));
    add("SetPan -300", buffer->SetPan(-300));
    LONG volume = 0;
    add("GetVolume", buffer->GetVolume(&volume), volume);
    void* audio = nullptr;
    DWORD audioBytes = 0;
    // With DSBLOCK_ENTIREBUFFER the size argument is ignored, so 0 still asks for all of it. The
    // result is kept because the fill below may run only on memory that was really locked.
    HRESULT locked = buffer->Lock(0, 0, &audio, &audioBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    add("Lock", locked, audioBytes);
    if (SUCCEEDED(locked)) {
        std::memset(audio, 0x11, audioBytes);
        add("Unlock", buffer->Unlock(audio, audioBytes, nullptr, 0));
    }
    add("SetCurrentPosition past the end", buffer->SetCurrentPosition(caps.dwBufferBytes + 1));
    add("SetCurrentPosition 0", buffer->SetCurrentPosition(0));
    DWORD status = 0;
    add("GetStatus", buffer->GetStatus(&status), status);
    IDirectSound3DBuffer* raw3D = nullptr;
    // Asked of 2D buffers too, so that their answer is compared as well; the 3D calls follow only
    // if an interface came back.
    add("QueryInterface 3D", buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&raw3D)));
    if (raw3D) {
        ComPtr<IDirectSound3DBuffer> buffer3D = ComPtr<IDirectSound3DBuffer>::Adopt(raw3D);
        // Both distances are set deferred and nothing here commits them, while position and mode
        // are set at once. The maximum of -1 is an invalid distance.
        add("SetMinDistance 2", buffer3D->SetMinDistance(2.0f, DS3D_DEFERRED));
        add("SetMaxDistance -1", buffer3D->SetMaxDistance(-1.0f, DS3D_DEFERRED));
        add("SetPosition", buffer3D->SetPosition(1.0f, 2.0f, 3.0f, DS3D_IMMEDIATE));
        add("SetMode", buffer3D->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE));
        DS3DBUFFER all = {};
        all.dwSize = sizeof(all);
        add("GetAllParameters", buffer3D->GetAllParameters(&all), static_cast<long long>(all.flMinDistance));
    }
    IDirectSoundBuffer* twin = nullptr;
    add("DuplicateSoundBuffer", device->DuplicateSoundBuffer(buffer.get(), &twin));
    // Only the answer matters; the duplicate is released at once.
    if (twin) {
        twin->Release();
    }
    return text;
}

// Buffers made one after another and kept, 3D mono ones (a source each) and
// 2D IMA ADPCM ones (two) in turn, until the device refuses one; then one
// given back and one more asked for. The count made and the answers.
std::string UpToTheSourceLimit(IDirectSound8* device)
{
    Record mono = Plain(WAVE_FORMAT_PCM, 1, 44100, 16);
    Record ima = Ima(1, 256, 505);
    const auto make = [&](size_t index, ComPtr<IDirectSoundBuffer>* made) {
        // Indexes 0 and 1 give mono and index 2 gives IMA, then the pattern repeats: 1 + 1 + 2
        // sources for each three buffers.
        Record& record = index % 3 == 2 ? ima : mono;
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = &record == &mono ? kFlags3D : kFlags2D;
        // Two whole IMA blocks of 256 bytes, or 256 samples of 16-bit mono.
        desc.dwBufferBytes = 256 * 2;
        desc.lpwfxFormat = &record.Format();
        IDirectSoundBuffer* raw = nullptr;
        const HRESULT result = device->CreateSoundBuffer(&desc, &raw, nullptr);
        *made = ComPtr<IDirectSoundBuffer>::Adopt(raw);
        return result;
    };
    // Ends the loop should a device never refuse; the count would then read 2000 and the result
    // would be that of the last creation.
    constexpr size_t kMost = 2000;
    std::vector<ComPtr<IDirectSoundBuffer>> kept;
    HRESULT refusal = DS_OK;
    while (kept.size() < kMost) {
        ComPtr<IDirectSoundBuffer> made;
        refusal = make(kept.size(), &made);
        if (!made) {
            break;
        }
        kept.push_back(std::move(made));
    }
    std::string text = std::to_string(kept.size()) + " made, then " + std::to_string(refusal);
    // Index 0 is mono, and make(0) below asks for the same kind, so the single source freed is
    // just enough.
    kept.erase(kept.begin()); // a 3D one: one source back
    ComPtr<IDirectSoundBuffer> again;
    return text + "; after one given back " + std::to_string(make(0, &again));
}

// The two kinds of device cannot be open side by side, so the check-only answers are kept as text
// and compared later, case by case.
TEST(CheckOnlyDevice, AnswersEveryDescriptionAndCallAsTheOfflineDevice)
{
    OfflineDeviceOptions options;
    options.sampleRate = 48000;
    // OpenAL Soft gives a context at least 256 sources, and the count asked
    // for above that.
    OfflineDeviceOptions few = options;
    few.maxSources = 3;
    OfflineDeviceOptions more = options;
    more.maxSources = 301;
    std::vector<Case> cases = Cases();
    std::vector<std::string> checked;
    std::vector<std::string> checkedLimits;
    {
        // This block closes the check-only devices at its end. The offline device opened after it
        // would otherwise be refused with the error expected below.
        std::string error;
        const auto device = openal::OpenCheckOnlyDevice(options, &error);
        ASSERT_TRUE(device) << error;
        // The refused attempt must not load OpenAL Soft, because more check-only devices are
        // opened further down in this block.
        EXPECT_FALSE(openal::OpenOfflineDevice(options, &error));
        EXPECT_EQ(error, "OpenAL Soft cannot be started while a check-only device is open");
        for (Case& each : cases) {
            checked.push_back(Transcript(device->DirectSound(), each));
        }
        for (const OfflineDeviceOptions& limit : {few, more}) {
            const auto limited = openal::OpenCheckOnlyDevice(limit, &error);
            ASSERT_TRUE(limited) << error;
            checkedLimits.push_back(UpToTheSourceLimit(limited->DirectSound()));
        }
        OfflineDeviceOptions exact = options;
        exact.resampler = "EXACT"; // the exact resampler's short name, in any case
        EXPECT_TRUE(openal::OpenCheckOnlyDevice(exact, &error)) << error;
    }

    std::string error;
    const auto device = openal::OpenOfflineDevice(options, &error);
    ASSERT_TRUE(device) << error;
    // A mismatch is reported with the row's name and the loop goes on, so one run shows all the
    // differing rows.
    for (size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(checked[index], Transcript(device->DirectSound(), cases[index])) << cases[index].name;
    }
    const std::string refused = std::to_string(DSERR_OUTOFMEMORY);
    // Four sources for each three buffers: 256 sources take 192 buffers, 301 take 226.
    EXPECT_EQ(checkedLimits[0], "192 made, then " + refused + "; after one given back 0");
    // 301 is 75 * 4 + 1: 225 buffers take 300 sources, one more mono buffer takes the last, and
    // the next mono one is refused.
    EXPECT_EQ(checkedLimits[1], "226 made, then " + refused + "; after one given back 0");
    size_t index = 0;
    // The same order as when checkedLimits was filled, since the index alone pairs the two.
    for (const OfflineDeviceOptions& limit : {few, more}) {
        const auto limited = openal::OpenOfflineDevice(limit, &error);
        ASSERT_TRUE(limited) << error;
        EXPECT_EQ(checkedLimits[index++], UpToTheSourceLimit(limited->DirectSound())) << limit.maxSources;
    }

    // Must stay behind the offline openings above: they are what loads OpenAL Soft in this test.
    EXPECT_FALSE(openal::OpenCheckOnlyDevice(options, &error));
    EXPECT_EQ(error, "a check-only device cannot open once OpenAL Soft is loaded");
}

// Each set of options changes one field from its default, so the exact message expected can be put
// down to that field.
TEST(CheckOnlyDevice, RefusesWhatItCannotStandFor)
{
    struct Refused {
        const char* name;
        OfflineDeviceOptions options;
        const char* error;
    };
    OfflineDeviceOptions hrtf;
    hrtf.hrtf = openal::HrtfMode::On;
    OfflineDeviceOptions resampler;
    resampler.resampler = "bsinc24";
    OfflineDeviceOptions channels;
    channels.channels = 3;
    OfflineDeviceOptions rate;
    rate.sampleRate = 7999;
    for (const Refused& each :
         {Refused{"HRTF", hrtf, "a check-only device has no HRTF"},
          Refused{"an OpenAL resampler", resampler, "a check-only device knows no resampler but the exact one"},
          Refused{"3 channels", channels, "an offline device renders 2, 4, 6 or 8 channels, not 3"},
          Refused{"7999 Hz", rate, "OpenAL cannot render stereo at 7999 Hz"}}) {
        std::string error;
        EXPECT_FALSE(openal::OpenCheckOnlyDevice(each.options, &error)) << each.name;
        EXPECT_EQ(error, each.error) << each.name;
    }
}

} // namespace
