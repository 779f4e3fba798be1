// The silent real-time device (OpenAL Soft's null backend). It must be the
// first OpenAL device of its process, so it has a test program of its own.
#include "platform/dsound/com_ptr.h"
#include "platform/openal/openal_device.h"

#include <gtest/gtest.h>

namespace {

TEST(SilentDevice, PlaysInRealTimeAndKeepsOtherDevicesOut)
{
    std::string error;
    auto device = openal::OpenSilentDevice({}, &error);
    ASSERT_TRUE(device) << error;
    EXPECT_FALSE(device->RenderFrames(nullptr, 0));

    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 22050, 0, &format, GUID_NULL};
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(device->DirectSound()->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
    auto buffer = dsound::ComPtr<IDirectSoundBuffer>::Adopt(raw);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // Half a second of sound at real time moves on while we wait.
    DWORD position = 0;
    for (int wait = 0; wait < 100 && position == 0; ++wait) {
        usleep(10000);
        ASSERT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    }
    EXPECT_GT(position, 0u);

    // OpenAL now runs with the null backend only: no live output opens.
    EXPECT_FALSE(openal::OpenLiveDevice({}, &error));
    EXPECT_NE(error.find("null backend"), std::string::npos) << error;
}

} // namespace
