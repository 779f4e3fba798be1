// Interfaces of the Value and Matrix channels a sound channel reads.
#pragma once

#include "platform/host/channels/orv_channel.h"

// Interface of Value channels and of the velocity scale source.
class TOVRIN_API Orv_ValueChannel : public Orv_Channel {
public:
    virtual float GetValue() = 0;
};

// Interface of Matrix channels: a row-major 4x4 matrix, translation in 12..14.
class TOVRIN_API Orv_MatrixChannel : public Orv_Channel {
public:
    virtual void ReservedMatrixSlot() = 0;
    virtual float* GetMatrix(float scratch[16]) = 0;
};
