/*
 * Passes a channel's save and load calls on to a ProjectWriter or ProjectReader, which do the
 * framing and keep the errors; without one, calls yield false or 0. GetInfoIfTag selects the block
 * that the size and copy calls then use.
 */
#include "platform/host/project/channel_saver_loader.h"

#include "platform/host/host_trace.h"
#include "platform/host/project/block_framing.h"

#include <cstring>

OrvFileSaver::OrvFileSaver(ProjectWriter* writer) : writer(writer) {}

bool OrvFileSaver::SaveTag(const char* tag)
{
    return writer && writer->BeginBlock(tag);
}

bool OrvFileSaver::SaveBlockSize(unsigned long count)
{
    return writer && writer->DeclareSize(count);
}

bool OrvFileSaver::SaveDataToFile(const void* bytes, unsigned long count)
{
    return writer && writer->WriteData(bytes, count);
}

OrvFileLoader::OrvFileLoader(ProjectReader* reader) : reader(reader) {}

bool OrvFileLoader::GetInfoIfTag(char* tag)
{
    char text[5] = {};
    if (tag) {
        // The tag may lack a terminator, so up to four bytes go into a zeroed buffer of five.
        std::memcpy(text, tag, strnlen(tag, 4));
    }
    TraceHostCall("GetInfoIfTag", nullptr, GUID_NULL, 0, text);
    return reader && reader->FindBlock(tag);
}

unsigned long OrvFileLoader::GetSizeDataBlock(bool)
{
    return reader ? static_cast<unsigned long>(reader->CurrentSize()) : 0;
}

bool OrvFileLoader::CopyTagDataToPointer(void* destination)
{
    return reader && reader->CopyCurrent(destination);
}
