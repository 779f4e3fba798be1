// SoundDevice::MakeSound and CSound against the scripted DirectSound.
#include "platform/host/sound/sound_manager.h"
#include "playback/sound.h"
#include "playback/wave_memory_reader.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/scripted_dsound.h"
#include "tests/support/wave_image.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using scripted::ScriptedDirectSound;
using Strings = std::vector<std::string>;

// These bits add up to 0x80E0, the flags value that the expected CreateSoundBuffer log lines spell
// out, so a change here means changing those strings too.
constexpr DWORD k2DFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
// Pan control is left out because DirectSound does not allow it together with DSBCAPS_CTRL3D.
constexpr DWORD k3DFlags =
    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_MUTE3DATMAXDISTANCE;
// A recognisable non-null address that is never dereferenced. An out pointer still holding it was
// not written, which a null start value could not tell apart from an out pointer set to null.
CSound* const kUntouched = reinterpret_cast<CSound*>(0x5A5A);

// Holds one scripted device and one valid image for the tests. A test that stores its result in
// sound hands it to TearDown for deletion; a sound kept in a local variable has to be deleted by
// the test itself.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image is mono 8-bit, so 600 bytes are 600 samples. The LIST chunk between fmt and
        // data means the samples are found only by walking the chunks, not at a fixed offset.
        samples = PatternBytes(600, 10);
        image = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 8).chunk("LIST", {1, 2, 3}).data(samples).bytes();
        device.directSound = &ds;
    }
    void TearDown() override
    {
        // The sound goes first because its destructor releases the buffers; counting before that
        // would report its own references. Deleting null does nothing, so tests that already
        // deleted the sound and reset the pointer pass through here too.
        delete sound;
        sound = nullptr;
        EXPECT_EQ(ds.LiveReferences(), 0u) << "buffer references left behind";
    }
    // Runs MakeSound and notes how many allocations it left behind.
    HRESULT MakeCounted(CSound** out, const Bytes& wave, DWORD count, DWORD flags = k2DFlags, SoundDevice* on = nullptr)
    {
        // Both counts are taken directly around the call so that nothing but MakeSound lies
        // between them. The difference is unsigned: freeing more than was allocated would show up
        // as a huge number, not as zero.
        std::size_t before = alloc_failure::LiveBlocks();
        HRESULT hr =
            (on ? on : &device)->MakeSound(out, wave.data(), static_cast<DWORD>(wave.size()), flags, GUID_NULL, count);
        leftBehind = alloc_failure::LiveBlocks() - before;
        return hr;
    }
    // Writes into the fixture's sound, so a test that calls it again must first delete the earlier
    // sound or lose the only pointer to it.
    HRESULT Make(DWORD count = 1, DWORD flags = k2DFlags, GUID algorithm = GUID_NULL)
    {
        return device.MakeSound(&sound, image.data(), static_cast<DWORD>(image.size()), flags, algorithm, count);
    }
    // Returns a copy, so a later refill does not change what a test has already taken. The index
    // counts buffers in the order the scripted device made them, duplicates included.
    Bytes Memory(std::size_t index) { return *ds.Buffer(index).memory; }

    ScriptedDirectSound ds;
    SoundDevice device;
    Bytes samples;
    Bytes image;
    CSound* sound = nullptr;
    // Means something only after MakeCounted; Make does not touch it.
    std::size_t leftBehind = 0;
};

TEST_F(SoundTest, MakeSoundCreatesFillsAndRewindsOneBuffer)
{
    // Taken before MakeSound so that the check after the delete covers the whole life of the
    // sound, not just its construction.
    std::size_t blocksBefore = alloc_failure::LiveBlocks();
    ASSERT_EQ(Make(), S_OK);
    ASSERT_NE(sound, nullptr);
    // The order matters: the status is read before the lock because a lost buffer cannot be
    // filled, the lock covers all 600 bytes from offset 0, and the rewind comes after the fill.
    EXPECT_EQ(ds.Calls(),
              (Strings{"device.CreateSoundBuffer(flags=0x000080E0,bytes=600,alg=GUID_NULL)", "buffer0.GetStatus()",
                       "buffer0.Lock(0,600,0)", "buffer0.Unlock(locked,600,null,0)", "buffer0.SetCurrentPosition(0)"}));
    ASSERT_EQ(ds.descriptions.size(), 1u);
    const DSBUFFERDESC& description = ds.descriptions[0];
    EXPECT_EQ(description.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(description.dwReserved, 0u);
    // Compares pointers, not contents: the device was given the record owned by the reader that
    // the sound keeps as wave, with no second copy made.
    EXPECT_EQ(description.lpwfxFormat, sound->wave->format);
    EXPECT_EQ(Memory(0), samples);
    EXPECT_EQ(sound->bufferCount, 1u);
    EXPECT_EQ(sound->bufferBytes, 600u);
    EXPECT_EQ(sound->BufferAt(0), &ds.Buffer(0));
    // The set has one buffer, so index 1 is just past the end and answers null.
    EXPECT_EQ(sound->BufferAt(1), nullptr);

    // Clearing the log here leaves just the calls made by the destructor for the comparison below.
    ds.ClearLog();
    delete sound;
    sound = nullptr;
    // The buffer, its reader and the reader's record are gone.
    if (alloc_failure::Available()) {
        EXPECT_EQ(alloc_failure::LiveBlocks(), blocksBefore);
    }
    EXPECT_EQ(ds.Calls(), (Strings{"buffer0.Release()"}));
}

TEST_F(SoundTest, MakeSoundRefusalsCreateNothingAndLeaveOutAlone)
{
    SoundDevice noDevice;
    Bytes notRiff = WaveImage().riffId("RIFX").fmt(1, 1, 8000, 8).data(samples).bytes();
    // The format alone is valid here, so the failure comes from the search for the data chunk.
    Bytes noData = WaveImage().fmt(1, 1, 8000, 8).bytes();
    // The reader itself opens such an image with S_OK and a data size of 0. Refusing it is
    // MakeSound's own decision, since a buffer of 0 bytes cannot be created.
    Bytes emptyData = WaveImage().fmt(1, 1, 8000, 8).data({}).bytes();
    struct Case {
        const char* name;
        SoundDevice* device;
        // When set, MakeSound gets a null out pointer. The local out is then not passed at all,
        // and its check holds trivially.
        bool nullOut;
        const Bytes* image;
        DWORD count;
        HRESULT result;
    };
    const Case cases[] = {
        {"no DirectSound", &noDevice, false, &image, 1, CO_E_NOTINITIALIZED},
        {"null out", &device, true, &image, 1, E_INVALIDARG},
        {"count 0", &device, false, &image, 0, E_INVALIDARG},
        {"not RIFF WAVE", &device, false, &notRiff, 1, E_FAIL},
        {"no data chunk", &device, false, &noData, 1, E_FAIL},
        {"empty data chunk", &device, false, &emptyData, 1, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so a write made by one case cannot hide behind the value left by
        // another.
        CSound* out = kUntouched;
        HRESULT hr = MakeCounted(c.nullOut ? nullptr : &out, *c.image, c.count, k2DFlags, c.device);
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(leftBehind, 0u);
        EXPECT_EQ(out, kUntouched);
        // The log is not cleared between cases, so it has to stay empty over the whole loop: each
        // refusal is decided before the device is called.
        EXPECT_TRUE(ds.Log().empty());
    }
}

TEST_F(SoundTest, CreateSoundBufferAnswerIsPassedOn)
{
    struct Case {
        HRESULT answer;
        bool built;
    };
    // The first two answers are failures. DS_NO_VIRTUALIZATION is a success code other than S_OK,
    // so a comparison with S_OK instead of a FAILED test would wrongly drop a working buffer.
    for (Case c : {Case{DSERR_OUTOFMEMORY, false}, Case{DSERR_BADFORMAT, false}, Case{DS_NO_VIRTUALIZATION, true}}) {
        SCOPED_TRACE(scripted::CodeName(c.answer));
        ds.Answer("CreateSoundBuffer", c.answer);
        CSound* out = kUntouched;
        std::size_t before = alloc_failure::LiveBlocks();
        HRESULT hr =
            device.MakeSound(&out, image.data(), static_cast<DWORD>(image.size()), k3DFlags, DS3DALG_HRTF_FULL, 1);
        // The code must come back unchanged in the success case as well; the caller learns from it
        // that the 3D algorithm was not used.
        EXPECT_EQ(hr, c.answer);
        if (!c.built) {
            EXPECT_EQ(alloc_failure::LiveBlocks(), before);
            EXPECT_EQ(out, kUntouched);
            continue;
        }
        // Stops the test before the delete below could run on the made-up address.
        ASSERT_NE(out, kUntouched);
        EXPECT_EQ(ds.descriptions.back().guid3DAlgorithm, DS3DALG_HRTF_FULL);
        // Index 0 is right although two calls failed earlier: a refused CreateSoundBuffer takes no
        // buffer number.
        EXPECT_EQ(Memory(0), samples);
        // This sound lives in a local variable, so TearDown would not delete it and would find its
        // reference still held.
        delete out;
    }
}

TEST_F(SoundTest, ThreeBuffersAreOneCreatedAndTwoDuplicatesFilledThroughTheFirst)
{
    ASSERT_EQ(Make(3), S_OK);
    // Duplicates share the sample memory of the original, so one lock on buffer0 fills all three.
    // The play positions are separate, which is why the rewind goes to each buffer.
    EXPECT_EQ(ds.Calls(), (Strings{"device.CreateSoundBuffer(flags=0x000080E0,bytes=600,alg=GUID_NULL)",
                                   "device.DuplicateSoundBuffer(buffer0)", "device.DuplicateSoundBuffer(buffer0)",
                                   "buffer0.GetStatus()", "buffer0.Lock(0,600,0)", "buffer0.Unlock(locked,600,null,0)",
                                   "buffer0.SetCurrentPosition(0)", "buffer1.SetCurrentPosition(0)",
                                   "buffer2.SetCurrentPosition(0)"}));
    // Buffer 2 was never locked in the log above; it holds the samples through the shared memory.
    EXPECT_EQ(Memory(2), samples);
    ds.ClearLog();
    delete sound;
    sound = nullptr;
    EXPECT_EQ(ds.Calls(), (Strings{"buffer0.Release()", "buffer1.Release()", "buffer2.Release()"}));
}

TEST_F(SoundTest, FailingSecondDuplicateReleasesTheFirstTwoBuffers)
{
    // The two trailing ones let the first duplication succeed and make the second fail, so two
    // buffers exist when the build is given up.
    ds.Answer("DuplicateSoundBuffer", DSERR_OUTOFMEMORY, 1, 1);
    CSound* out = kUntouched;
    EXPECT_EQ(MakeCounted(&out, image, 3), DSERR_OUTOFMEMORY);
    EXPECT_EQ(leftBehind, 0u);
    EXPECT_EQ(out, kUntouched);
    // No lock and no rewind appear: the set is filled only once all its buffers exist. Both
    // buffers made so far are released once.
    EXPECT_EQ(ds.Calls(), (Strings{"device.CreateSoundBuffer(flags=0x000080E0,bytes=600,alg=GUID_NULL)",
                                   "device.DuplicateSoundBuffer(buffer0)", "device.DuplicateSoundBuffer(buffer0)",
                                   "buffer0.Release()", "buffer1.Release()"}));
}

// A driver that answers success but hands out no buffer has made none: the
// build fails, and what was made before is released once.
TEST_F(SoundTest, SuccessWithoutABufferIsAFailure)
{
    struct Case {
        const char* name;
        const char* method;
        HRESULT success;
        DWORD count;
        Strings releases;
    };
    // Buffer numbers run on through the loop because the cases share one device. The first two
    // cases use up 0 and 1, so the buffer created for the duplicate case is buffer2.
    const Case cases[] = {
        {"created", "CreateSoundBuffer", DS_OK, 1, {}},
        {"created without virtualization", "CreateSoundBuffer", DS_NO_VIRTUALIZATION, 1, {}},
        {"duplicate", "DuplicateSoundBuffer", DS_OK, 2, {"buffer2.Release()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ds.ClearLog();
        // DS_OK is what the scripted device answers by default, so only another success code has
        // to be scripted.
        if (c.success != DS_OK) {
            ds.Answer(c.method, c.success);
        }
        ds.HandOutNothing(c.method);
        CSound* out = kUntouched;
        EXPECT_EQ(MakeCounted(&out, image, c.count), E_FAIL);
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(leftBehind, 0u);
        EXPECT_EQ(ds.LiveReferences(), 0u);
        // The filter names Lock and SetCurrentPosition besides Release, so this also shows that
        // the incomplete set was neither filled nor rewound.
        EXPECT_EQ(ds.Calls({"Release", "Lock", "SetCurrentPosition"}), c.releases);
    }
}

// A set given a missing buffer takes over nothing and calls none of them.
TEST_F(SoundTest, SetGivenANullBufferTakesOverNothing)
{
    ASSERT_EQ(Make(), S_OK);
    // The first entry is still owned by the fixture's sound. If the new set took it over, the
    // buffer would be released twice, once by partial and once by TearDown.
    IDirectSoundBuffer* given[2] = {sound->BufferAt(0), nullptr};
    ds.ClearLog();
    // The count passed is 2, but the set ends up with a count of 0 because one entry is null; it
    // does not keep the good half.
    CSound partial(given, 600, 2, nullptr);
    EXPECT_EQ(partial.BufferAt(0), nullptr);
    EXPECT_EQ(partial.bufferCount, 0u);
    EXPECT_EQ(ds.Calls(), Strings{});
}

TEST_F(SoundTest, EveryAllocationFailureAnswersItsCodeAndLeavesNothing)
{
    if (!alloc_failure::Available()) {
        GTEST_SKIP() << "allocation hook not linked";
    }
    // In order: MakeSound's array, the reader, its format record, the CSound,
    // the CSound's own array.
    struct Expected {
        HRESULT result;
        bool outNull; // false: out keeps its old value
    };
    // The reader reports a missing format record as a failed open, hence E_FAIL for the third
    // entry. From the fourth on, out is already being written, so it ends as null instead of
    // keeping its old value.
    const Expected expected[] = {
        {E_OUTOFMEMORY, false}, {E_OUTOFMEMORY, false}, {E_FAIL, false}, {E_OUTOFMEMORY, true}, {E_OUTOFMEMORY, true},
    };
    HRESULT hr = S_OK;
    CSound* out = kUntouched;
    // Runs the first function with one allocation failing at a time and checks each outcome with
    // the second. The failure number starts at 1: failure 3 is compared with expected[2], which is
    // E_FAIL with out untouched.
    std::size_t allocations = alloc_failure::ForEachFailure(
        [&] {
            // Needed in each round, since an earlier failure may have left null in out.
            out = kUntouched;
            hr = MakeCounted(&out, image, 2);
        },
        [&](std::size_t failed) {
            SCOPED_TRACE(failed);
            // Keeps the index below within the table should MakeSound gain an allocation. Inside a
            // lambda, a failed ASSERT leaves only the lambda.
            ASSERT_LE(failed, std::size(expected));
            EXPECT_EQ(hr, expected[failed - 1].result);
            EXPECT_EQ(out, expected[failed - 1].outNull ? nullptr : kUntouched);
            EXPECT_EQ(ds.LiveReferences(), 0u);
            EXPECT_EQ(leftBehind, 0u);
        });
    // Exactly five allocations are expected even with two buffers, so a new allocation in
    // MakeSound needs a new row in the table.
    EXPECT_EQ(allocations, std::size(expected));
    EXPECT_EQ(hr, S_OK);
    // The last round runs without a failure and builds a real sound; storing it here lets TearDown
    // delete it.
    sound = out;
}

TEST_F(SoundTest, LostBufferIsRestoredAfterTwoRefusalsRefilledRewoundAndPlayed)
{
    ASSERT_EQ(Make(2), S_OK);
    // A position other than 0 on the buffer that is not lost makes the rewind of the whole set
    // visible: 100 becomes 0.
    ds.Buffer(1).position = 100;
    ds.MarkLost(0);
    // Two refusals mean the third Restore succeeds, with one sleep after each refusal, so two
    // sleeps in all.
    ds.KeepLost(0, 2);
    ds.RecordSleeps();
    ds.ClearLog();
    EXPECT_EQ(sound->StartPlayback(0, DSBPLAY_LOOPING), S_OK);
    // After the third Restore the fill reads the status again before it locks, as in the first
    // fill. All positions are rewound before Play, whose last argument 1 is DSBPLAY_LOOPING.
    EXPECT_EQ(ds.Calls(),
              (Strings{"buffer0.GetStatus()", "buffer0.GetStatus()", "buffer0.Restore()", "system.Sleep(10)",
                       "buffer0.Restore()", "system.Sleep(10)", "buffer0.Restore()", "buffer0.GetStatus()",
                       "buffer0.Lock(0,600,0)", "buffer0.Unlock(locked,600,null,0)", "buffer0.SetCurrentPosition(0)",
                       "buffer1.SetCurrentPosition(0)", "buffer0.Play(0,0,1)"}));
    EXPECT_EQ(ds.sleeps, 2);
    EXPECT_EQ(Memory(0), samples);
    EXPECT_EQ(ds.Buffer(1).position, 0u);
    EXPECT_EQ(ds.Buffer(0).Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

// A device that does not come back within the bound: the wait ends, the
// buffer is answered as lost, and nothing is filled or played.
TEST_F(SoundTest, BufferStillLostAfterTheBoundIsAnsweredLostAndNotPlayed)
{
    ASSERT_EQ(Make(), S_OK);
    ds.MarkLost(0);
    // The number of refusals must outlast the attempts of all the calls below, or a later one
    // would find the buffer restored.
    ds.KeepLost(0, 1000);
    ds.RecordSleeps();
    ds.ClearLog();
    EXPECT_EQ(sound->StartPlayback(0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(ds.Count("Restore"), kRestoreAttempts);
    // There is a wait between attempts but none after the last, since nothing is tried any more: n
    // attempts make n - 1 sleeps.
    EXPECT_EQ(ds.sleeps, static_cast<int>(kRestoreAttempts) - 1);
    EXPECT_EQ(ds.Count("Lock"), 0u);
    EXPECT_EQ(ds.Count("Play"), 0u);
    EXPECT_EQ(ds.Buffer(0).Status(), DSBSTATUS_BUFFERLOST);

    // Starts as TRUE so that the FALSE checked below must have been written by the call.
    BOOL restored = TRUE;
    EXPECT_EQ(sound->RecoverLostBuffer(sound->BufferAt(0), &restored), DSERR_BUFFERLOST);
    EXPECT_EQ(restored, FALSE);
    // Filling goes through the same recovery and gives up with the same code instead of locking a
    // lost buffer.
    EXPECT_EQ(sound->FillFromWave(sound->BufferAt(0)), DSERR_BUFFERLOST);
}

TEST_F(SoundTest, RestoreFailureComesBackAtOnceWithNothingFilledOrPlayed)
{
    ASSERT_EQ(Make(), S_OK);
    ds.MarkLost(0);
    // Only DSERR_BUFFERLOST is worth waiting for. With this other failure the log below shows a
    // single Restore and no sleep.
    ds.Answer("Restore", DSERR_OUTOFMEMORY);
    ds.ClearLog();
    EXPECT_EQ(sound->StartPlayback(0, 0), DSERR_OUTOFMEMORY);
    EXPECT_EQ(ds.Calls(), (Strings{"buffer0.GetStatus()", "buffer0.GetStatus()", "buffer0.Restore()"}));
}

TEST_F(SoundTest, RecoverLostBufferAnswers)
{
    ASSERT_EQ(Make(), S_OK);
    IDirectSoundBuffer* buffer = sound->BufferAt(0);
    // 7 is neither TRUE nor FALSE, so it shows whether the flag was written at all. A null buffer
    // is refused before the flag is touched.
    BOOL restored = 7;
    EXPECT_EQ(sound->RecoverLostBuffer(nullptr, &restored), CO_E_NOTINITIALIZED);
    EXPECT_EQ(restored, 7);
    // S_FALSE means that there was nothing to restore; it is a success code, so callers that must
    // refill have to look at the flag or compare the code.
    EXPECT_EQ(sound->RecoverLostBuffer(buffer, &restored), S_FALSE);
    EXPECT_EQ(restored, FALSE);
    ds.MarkLost(0);
    // The flag pointer is optional; a lost buffer is still restored when it is null.
    EXPECT_EQ(sound->RecoverLostBuffer(buffer, nullptr), S_OK);
    ds.MarkLost(0);
    EXPECT_EQ(sound->RecoverLostBuffer(buffer, &restored), S_OK);
    EXPECT_EQ(restored, TRUE);
    // A failing status read is passed on, and the flag is reset to FALSE although the call before
    // left it TRUE.
    ds.Answer("GetStatus", DSERR_INVALIDCALL);
    EXPECT_EQ(sound->RecoverLostBuffer(buffer, &restored), DSERR_INVALIDCALL);
    EXPECT_EQ(restored, FALSE);
    EXPECT_EQ(sound->FillFromWave(nullptr), CO_E_NOTINITIALIZED);
}

// A data chunk that declares more than the image holds gives a buffer of the
// samples held, filled whole at the first fill and at every refill.
TEST_F(SoundTest, ImageEndingInsideItsDataGivesABufferOfTheSamplesHeld)
{
    struct Case {
        Bytes present;
        DWORD declared;
    };
    for (const Case& c : {Case{PatternBytes(100, 1), 400}, Case{PatternBytes(1000, 2), 268435440}}) {
        SCOPED_TRACE(c.declared);
        // Each case gets its own device, so its buffer is number 0 again.
        ScriptedDirectSound local;
        SoundDevice localDevice{&local};
        Bytes cut = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 22050, 16).data(c.present).declare(c.declared).bytes();
        CSound* made = nullptr;
        ASSERT_EQ(localDevice.MakeSound(&made, cut.data(), static_cast<DWORD>(cut.size()), k2DFlags, GUID_NULL, 1),
                  S_OK);
        // The size comes from the bytes present, 100 instead of the declared 400. Using the
        // declared size would ask the device for memory that no samples could fill.
        EXPECT_EQ(local.descriptions.at(0).dwBufferBytes, c.present.size());
        EXPECT_EQ(made->bufferBytes, c.present.size());
        EXPECT_EQ(*local.Buffer(0).memory, c.present);
        local.MarkLost(0); // memory now holds something else
        // The buffer is still marked lost here: FillFromWave restores it by itself before writing
        // the samples again.
        EXPECT_EQ(made->FillFromWave(made->BufferAt(0)), S_OK);
        EXPECT_EQ(*local.Buffer(0).memory, c.present);
        // Must happen before local goes out of scope, because the destructor releases a buffer
        // belonging to that device.
        delete made;
    }
}

// The part of the locked buffer the samples do not cover is silence: 128 for
// 8-bit samples, 0 for others.
TEST_F(SoundTest, UncoveredBufferBytesAreSilence)
{
    struct Case {
        WORD bits;
        BYTE silence;
    };
    // 8-bit WAVE samples are unsigned, with their midpoint at 128; wider samples are signed, with
    // silence at 0.
    for (Case c : {Case{8, kSilenceByte8Bit}, Case{16, kSilenceByteOther}}) {
        SCOPED_TRACE(c.bits);
        ScriptedDirectSound local;
        Bytes present = PatternBytes(100, 1);
        // A buffer longer than the data chunk, read in full.
        auto* reader = new WaveMemoryReader();
        Bytes whole = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 8000, c.bits).data(present).bytes();
        reader->OpenInMemory(whole.data(), static_cast<DWORD>(whole.size()));
        IDirectSoundBuffer* buffer = nullptr;
        // Asks for 256 bytes while the data chunk has 100, so 156 bytes are left for silence.
        DSBUFFERDESC description{sizeof(DSBUFFERDESC), k2DFlags, 256, 0, reader->format, GUID_NULL};
        ASSERT_EQ(local.CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
        // The memory starts as 0xEE, which is neither silence value, so bytes that the fill
        // skipped would be noticed.
        local.Buffer(0).memory->assign(256, 0xEE);
        // The constructor itself does the first fill when it is given a reader; no other call is
        // made before the check. The set takes over both the buffer and the reader, which is why
        // neither is freed here.
        CSound longer(&buffer, 256, 1, reader);
        Bytes expectedLonger = present;
        expectedLonger.resize(256, c.silence);
        EXPECT_EQ(*local.Buffer(0).memory, expectedLonger);
    }
}

TEST_F(SoundTest, PickIdleBufferTakesTheFirstIdleElseARandomOne)
{
    ASSERT_EQ(Make(3), S_OK);
    // Picking does not mark a buffer as taken, so the same one would be returned again until it
    // plays.
    EXPECT_EQ(sound->PickIdleBuffer(), sound->BufferAt(0));
    ds.Buffer(0).playing = true;
    EXPECT_EQ(sound->PickIdleBuffer(), sound->BufferAt(1));
    ds.Buffer(1).playing = ds.Buffer(2).playing = true;
    // The seed is set twice: first to learn the next two values, then to replay them for the code
    // under test.
    std::srand(11);
    int first = std::rand();
    int second = std::rand();
    std::srand(11);
    EXPECT_EQ(sound->PickIdleBuffer(), sound->BufferAt(static_cast<unsigned>(first) % 3));
    EXPECT_EQ(std::rand(), second); // exactly one value consumed
}

// With one buffer the result is always index 0, yet the random value is still drawn, so the
// program's random sequence does not depend on the size of the set.
TEST_F(SoundTest, OnePlayingBufferIsPickedAndConsumesOneRandomValue)
{
    ASSERT_EQ(Make(), S_OK);
    ASSERT_EQ(sound->StartPlayback(0, 0), S_OK);
    std::srand(5);
    // The first value is thrown away; it stands for the one PickIdleBuffer will draw after the
    // reseeding.
    std::rand();
    int second = std::rand();
    std::srand(5);
    EXPECT_EQ(sound->PickIdleBuffer(), sound->BufferAt(0));
    EXPECT_EQ(std::rand(), second);
}

TEST_F(SoundTest, StopAllStopsEveryBufferEvenAfterAFailure)
{
    ASSERT_EQ(Make(3), S_OK);
    for (std::size_t i = 0; i < 3; ++i) {
        ds.Buffer(i).playing = true;
    }
    // The buffer's name in front limits the failure to the middle one, so the calls before and
    // after it can be checked.
    ds.Answer("buffer1.Stop", DSERR_INVALIDCALL);
    ds.ClearLog();
    // Only a failure is required, not a particular code.
    EXPECT_LT(sound->StopAll(), 0);
    EXPECT_EQ(ds.Calls(), (Strings{"buffer0.Stop()", "buffer1.Stop()", "buffer2.Stop()"}));
    EXPECT_FALSE(ds.Buffer(0).playing);
    EXPECT_FALSE(ds.Buffer(2).playing);
    // Succeeds because the scripted failure was used up by the call before.
    EXPECT_EQ(sound->StopAll(), S_OK);
    ds.Answer("buffer2.SetCurrentPosition", DSERR_INVALIDPARAM);
    // The failure is on the last buffer, so it is not lost when the earlier buffers succeed.
    EXPECT_EQ(sound->RewindAll(), DSERR_INVALIDPARAM);
}

TEST_F(SoundTest, PlayAfterStopAllGoesOnFromWhereItStopped)
{
    ASSERT_EQ(Make(), S_OK);
    ASSERT_EQ(sound->StartPlayback(0, 0), S_OK);
    EXPECT_TRUE(sound->AnyPlaying());
    // Moves the position by hand, since the scripted buffer plays no real time.
    ds.Buffer(0).position = 250;
    EXPECT_EQ(sound->StopAll(), S_OK);
    EXPECT_FALSE(sound->AnyPlaying());
    ds.ClearLog();
    EXPECT_EQ(sound->StartPlayback(0, 0), S_OK);
    // StartPlayback rewinds only after a restore. Here the buffer was not lost, so playing goes on
    // at 250; a caller that wants the beginning has to call RewindAll first.
    EXPECT_EQ(ds.Count("SetCurrentPosition"), 0u);
    EXPECT_EQ(ds.Buffer(0).position, 250u);
    // Without the looping flag, a buffer that reaches its end stops by itself and no longer counts
    // as playing.
    EXPECT_TRUE(ds.ReachEnd(0));
    EXPECT_FALSE(sound->AnyPlaying());
}

TEST_F(SoundTest, Query3DInterface)
{
    ASSERT_EQ(Make(), S_OK);
    IDirectSound3DBuffer* out = reinterpret_cast<IDirectSound3DBuffer*>(0x1);
    EXPECT_EQ(sound->Query3DInterface(0, &out), E_NOINTERFACE); // made without DSBCAPS_CTRL3D
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<IDirectSound3DBuffer*>(0x1);
    // The index is checked before out is touched, so the old value stays. The refused interface
    // above was different: there out was set to null.
    EXPECT_EQ(sound->Query3DInterface(1, &out), E_INVALIDARG);
    EXPECT_EQ(out, reinterpret_cast<IDirectSound3DBuffer*>(0x1));
    // The sound must go before MakeSound writes a new pointer into the same member below.
    delete sound;
    sound = nullptr;

    // 3D buffers take mono sound, hence the single channel.
    Bytes mono = WaveImage().fmt(WAVE_FORMAT_PCM, 1, 8000, 16).data(samples).bytes();
    ASSERT_EQ(
        device.MakeSound(&sound, mono.data(), static_cast<DWORD>(mono.size()), k3DFlags, DS3DALG_NO_VIRTUALIZATION, 1),
        S_OK);
    ASSERT_EQ(sound->Query3DInterface(0, &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->SetMinDistance(2, DS3D_DEFERRED), DS_OK);
    // The interface comes with a reference of its own that belongs to the caller; deleting the
    // sound does not give it back.
    out->Release();
}

TEST(SoundWithoutBuffers, OperationsAnswerNotInitialized)
{
    // A set without buffers or reader can be built and destroyed without a device, so no fixture
    // is needed.
    CSound empty(nullptr, 0, 0, nullptr);
    IDirectSound3DBuffer* out = nullptr;
    EXPECT_EQ(empty.StartPlayback(0, 0), CO_E_NOTINITIALIZED);
    EXPECT_EQ(empty.StopAll(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(empty.RewindAll(), CO_E_NOTINITIALIZED);
    // The check for an empty set comes first: index 0 gives CO_E_NOTINITIALIZED here, not the
    // E_INVALIDARG of an index past the end.
    EXPECT_EQ(empty.Query3DInterface(0, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(empty.AnyPlaying(), FALSE);
    EXPECT_EQ(empty.PickIdleBuffer(), nullptr);
    EXPECT_EQ(empty.BufferAt(0), nullptr);
}

} // namespace
