#include "platform/host/sound_manager.h"
#include "playback/sound.h"

HRESULT SoundDevice::MakeSound(CSound**, const unsigned char*, DWORD, DWORD, GUID, DWORD) { return E_FAIL; }
