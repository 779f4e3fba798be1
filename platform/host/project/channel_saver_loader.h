// Writing and reading a channel's tagged blocks in a project file. The blocks
// themselves are framed by ProjectWriter and ProjectReader (block_framing.h).
#pragma once

#include "platform/host/host_api.h"

struct ProjectWriter;
struct ProjectReader;

// Writes one channel's blocks: SaveTag, then SaveBlockSize, then SaveDataToFile.
class TOVRIN_API OrvFileSaver {
public:
    explicit OrvFileSaver(ProjectWriter* writer);
    bool SaveTag(const char* tag);
    bool SaveBlockSize(unsigned long count);
    bool SaveDataToFile(const void* bytes, unsigned long count);

private:
    ProjectWriter* writer;
};

// Reads one channel's blocks. GetInfoIfTag makes the block with that tag
// current; the other two work on the current block.
class TOVRIN_API OrvFileLoader {
public:
    explicit OrvFileLoader(ProjectReader* reader);
    bool GetInfoIfTag(char* tag);
    unsigned long GetSizeDataBlock(bool flag);
    bool CopyTagDataToPointer(void* destination);

private:
    ProjectReader* reader;
};
