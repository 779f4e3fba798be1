// The channel's child slots, in the order it declares them.
#pragma once

inline constexpr int kMotionSlot = 0; // Matrix "Sound Motion", read by the 3D update
inline constexpr int kVolumeSlot = 1; // Value "Volume", read by the frame update
inline constexpr int kSpeedSlot = 2;  // Value "Speed", read by the frame update
inline constexpr int kChildSlotCount = 3;
