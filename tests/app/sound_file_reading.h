// Reads back the files the program writes in other types than WAVE.
#pragma once

#include "wave_reading.h"

#include <string>

// Any file libsndfile reads (FLAC among them), as floats; formatTag stays 0.
WaveFile ReadSoundFile(const std::string& path);
