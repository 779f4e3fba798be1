/* A Windows test host for the module file (32-bit, or its 64-bit twin), written as a host's own
   developer would: without the module's headers. It loads the stand-in host
   library and the module by name, reaches every operation of a channel by its
   slot number in the channel's table of virtual operations (thiscall), and
   checks what a host can see: the descriptor's bytes, the child slots, the
   sounds built on the system's DirectSound 8 (through a recording proxy of
   the device), a project saved and loaded, and that destroying the channels
   through slot 0 gives back every block the module took from the C runtime. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

/* ---- What the test calls of Windows and of the C runtime ---- */

typedef void* Module;
/* These declarations stand in for the system headers, so the calling conventions must be right: on
   32-bit x86 a __stdcall function removes its own arguments from the stack and a __cdecl one
   leaves them to the caller. A wrong convention would unbalance the stack at the call. */
__declspec(dllimport) Module __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(Module module, const char* name);
__declspec(dllimport) int __stdcall VirtualProtect(void* at, size_t size, uint32_t protection, uint32_t* old);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
/* Answers a negative number, and writes no terminating zero, when the text does not fit in size.
   Say and Check both handle that case. */
__declspec(dllimport) int __cdecl _vsnprintf(char* out, size_t size, const char* format, va_list args);
__declspec(dllimport) int __cdecl _write(int file, const void* bytes, unsigned count);
__declspec(dllimport) void* __cdecl malloc(size_t size);
__declspec(dllimport) void __cdecl free(void* block);
__declspec(dllimport) void* __cdecl realloc(void* block, size_t size);
__declspec(dllimport) int __cdecl memcmp(const void* a, const void* b, size_t count);
__declspec(dllimport) void* __cdecl memcpy(void* to, const void* from, size_t count);
__declspec(dllimport) void* __cdecl memset(void* to, int byte, size_t count);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
__declspec(dllimport) size_t __cdecl strlen(const char* text);
__declspec(dllimport) int __cdecl _open(const char* path, int flags, ...);
__declspec(dllimport) int __cdecl _close(int file);

#define O_WRITE_NEW_BINARY (0x0001 | 0x0100 | 0x0200 | 0x8000) /* write, create, truncate, binary */
/* The permission argument of _open, which is read only because the flags above include creation. */
#define S_READ_WRITE (0x0100 | 0x0080)

/* Tells the linker that floating point is used; the C runtime would define it. */
int _fltused = 0;

#define PAGE_READWRITE 0x04u

/* ---- The channel's table of virtual operations, slot by slot ---- */

enum Slot {
    /* A slot number is an index into an array of function pointers, counted from 0, so the order
       here must follow the channel's table exactly. Inserting a number would make every later
       operation call its neighbour, and the casts in OP would hide that from the compiler. */
    SLOT_DESTRUCTOR = 0,
    SLOT_CALL_CHANNEL = 1,
    SLOT_ONE_TIME_INITIALIZE = 2,
    SLOT_DO_EVENT = 3,
    SLOT_GET_CHANNEL_TYPE = 4,
    SLOT_SAVE_CHANNEL = 5,
    SLOT_LOAD_CHANNEL = 6,
    SLOT_SET_CHANNEL_INTERFACE_TYPE = 7,
    SLOT_GET_CHANNEL_FROM_CHANNEL = 8,
    SLOT_GET_TIME_STAMP = 9,
    SLOT_SET_TIME_STAMP = 10,
    SLOT_DO_DEPENDENCY_INIT = 11,
    SLOT_CHECK_INDEX_NR_REMOVAL = 12,
    SLOT_GET_INTERNAL_CHILD = 13,
    SLOT_CHECK_PUBLIC_CHANNEL_INSTANCE_REMOVAL = 14,
    SLOT_ADD_META_DATA = 15,
    SLOT_SET_CHANNEL_GROUP = 16,
    SLOT_GET_FEEDBACK_CLASS = 17,
    SLOT_SET_CONTEXT_RENDER_COUNT_NAME = 18,
    SLOT_GET_CONTEXT_RENDER_COUNT_NAME = 19,
    SLOT_PLAY = 20,
    SLOT_STOP = 21,
    SLOT_SET_REPEAT = 22,
    SLOT_GET_REPEAT = 23,
    SLOT_LOAD = 24,
    SLOT_SET_FILE_NAME = 25,
    SLOT_GET_FILE_NAME = 26,
    SLOT_LOAD_BUFFER_WITH_FILENAME = 27,
    SLOT_PAUSE = 28,
    SLOT_UN_PAUSE = 29,
    SLOT_SET_SOUND_BUFFER = 30,
    SLOT_SET_SPEED = 31,
    SLOT_SET_PAN = 32,
    SLOT_SET_VOLUME = 33,
    SLOT_GET_SPEED = 34,
    SLOT_GET_PAN = 35,
    SLOT_GET_VOLUME = 36,
    SLOT_SET_3D = 37,
    SLOT_GET_3D = 38,
    SLOT_SET_MIN_DIST = 39,
    SLOT_GET_MIN_DIST = 40,
    SLOT_SET_MAX_DIST = 41,
    SLOT_GET_MAX_DIST = 42,
    SLOT_UPDATE_3D_SETTINGS = 43,
    SLOT_SET_CURRENT_POSITION = 44,
    SLOT_RELEASE = 45,
    SLOT_COUNT = 46
};

/* Each slot's exported name: the module's own operations, or the host
   library's for those the channel inherits. The 64-bit form of the ABI marks
   the object and every pointer and reference as 64-bit ("E") and has one
   calling convention ("A" for thiscall's "E"). */
#if defined(_WIN64)
#define VIRTUAL "UEAA"
/* The access level is part of a decorated name, so a protected operation needs M in place of U.
   SLOT_RELEASE is the row that uses it; with VIRTUAL its name would not be found among the
   exports. */
#define PROTECTED_VIRTUAL "MEAA"
#define PTR "PEA"
#define REF "AEA"
#else
#define VIRTUAL "UAE"
#define PROTECTED_VIRTUAL "MAE"
#define PTR "PA"
#define REF "AA"
#endif
/* CheckTable walks these rows and compares each exported address with the table entry. Slots 1 to
   45 have a row each. Slot 0 has none, and Destroy exercises it by calling it. */
static const struct {
    int slot;
    const char* name;
    /* Nonzero makes CheckTable look the name up in Tovrin.dll, since the module does not export
       operations that it merely inherits. */
    int inherited;
} slotNames[] = {
    {SLOT_CALL_CHANNEL, "?CallChannel@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_ONE_TIME_INITIALIZE, "?OneTimeInitialize@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_DO_EVENT, "?DoEvent@Kel_DX8_SoundFile2@@" VIRTUAL "XHK@Z", 0},
    {SLOT_GET_CHANNEL_TYPE, "?GetChannelType@Orv_Channel@@" VIRTUAL "?AVChannelType@@XZ", 1},
    {SLOT_SAVE_CHANNEL, "?SaveChannel@Kel_DX8_SoundFile2@@" VIRTUAL "_N" REF "VOrvFileSaver@@@Z", 0},
    {SLOT_LOAD_CHANNEL,
     "?LoadChannel@Kel_DX8_SoundFile2@@" VIRTUAL "_N" REF "VOrvFileLoader@@" PTR "VOrv_ChannelGroup@@@Z", 0},
    {SLOT_SET_CHANNEL_INTERFACE_TYPE, "?SetChannelInterfaceType@Orv_Channel@@" VIRTUAL "XH@Z", 1},
    {SLOT_GET_CHANNEL_FROM_CHANNEL,
     "?GetChannelFromChannel@Orv_Channel@@" VIRTUAL PTR "V1@" PTR "V1@" PTR "UChildInfo@@@Z", 1},
    {SLOT_GET_TIME_STAMP, "?GetTimeStamp@Orv_Channel@@" VIRTUAL "KXZ", 1},
    {SLOT_SET_TIME_STAMP, "?SetTimeStamp@Orv_Channel@@" VIRTUAL "XXZ", 1},
    {SLOT_DO_DEPENDENCY_INIT, "?DoDependencyInit@Kel_DX8_SoundFile2@@" VIRTUAL "X" PTR "VOrv_List@@@Z", 0},
    {SLOT_CHECK_INDEX_NR_REMOVAL, "?CheckIndexNrRemoval@Orv_Channel@@" VIRTUAL "XH@Z", 1},
    {SLOT_GET_INTERNAL_CHILD, "?GetInternalChild@Orv_Channel@@" VIRTUAL PTR "V1@H@Z", 1},
    {SLOT_CHECK_PUBLIC_CHANNEL_INSTANCE_REMOVAL,
     "?CheckPublicChannelInstanceRemoval@Orv_Channel@@" VIRTUAL "X" PTR "V1@H@Z", 1},
    {SLOT_ADD_META_DATA, "?AddMetaData@Orv_Channel@@" VIRTUAL "X" REF "VOrvFileSaver@@@Z", 1},
    {SLOT_SET_CHANNEL_GROUP, "?SetChannelGroup@Orv_Channel@@" VIRTUAL "X" PTR "VOrv_ChannelGroup@@@Z", 1},
    {SLOT_GET_FEEDBACK_CLASS, "?GetFeedbackClass@Orv_Channel@@" VIRTUAL PTR "VChannelFeedback@@XZ", 1},
    {SLOT_SET_CONTEXT_RENDER_COUNT_NAME, "?SetContextRenderCountName@Orv_Channel@@" VIRTUAL "X" PTR "D@Z", 1},
    {SLOT_GET_CONTEXT_RENDER_COUNT_NAME,
     "?GetContextRenderCountName@Orv_Channel@@" VIRTUAL PTR "VContextRenderCount@@XZ", 1},
    {SLOT_PLAY, "?Play@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_STOP, "?Stop@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_SET_REPEAT, "?SetRepeat@Kel_DX8_SoundFile2@@" VIRTUAL "XH@Z", 0},
    {SLOT_GET_REPEAT, "?GetRepeat@Kel_DX8_SoundFile2@@" VIRTUAL "HXZ", 0},
    {SLOT_LOAD, "?Load@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_SET_FILE_NAME, "?SetFileName@Kel_DX8_SoundFile2@@" VIRTUAL "X" PTR "D@Z", 0},
    {SLOT_GET_FILE_NAME, "?GetFileName@Kel_DX8_SoundFile2@@" VIRTUAL PTR "DXZ", 0},
    {SLOT_LOAD_BUFFER_WITH_FILENAME, "?LoadBufferWithFilename@Kel_DX8_SoundFile2@@" VIRTUAL "_NXZ", 0},
    {SLOT_PAUSE, "?Pause@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_UN_PAUSE, "?UnPause@Kel_DX8_SoundFile2@@" VIRTUAL "XXZ", 0},
    {SLOT_SET_SOUND_BUFFER, "?SetSoundBuffer@Kel_DX8_SoundFile2@@" VIRTUAL "XH" PTR "E@Z", 0},
    {SLOT_SET_SPEED, "?SetSpeed@Kel_DX8_SoundFile2@@" VIRTUAL "XM@Z", 0},
    {SLOT_SET_PAN, "?SetPan@Kel_DX8_SoundFile2@@" VIRTUAL "XM@Z", 0},
    {SLOT_SET_VOLUME, "?SetVolume@Kel_DX8_SoundFile2@@" VIRTUAL "XM@Z", 0},
    {SLOT_GET_SPEED, "?GetSpeed@Kel_DX8_SoundFile2@@" VIRTUAL "MXZ", 0},
    {SLOT_GET_PAN, "?GetPan@Kel_DX8_SoundFile2@@" VIRTUAL "MXZ", 0},
    {SLOT_GET_VOLUME, "?GetVolume@Kel_DX8_SoundFile2@@" VIRTUAL "MXZ", 0},
    {SLOT_SET_3D, "?Set3D@Kel_DX8_SoundFile2@@" VIRTUAL "XH@Z", 0},
    {SLOT_GET_3D, "?Get3D@Kel_DX8_SoundFile2@@" VIRTUAL "HXZ", 0},
    {SLOT_SET_MIN_DIST, "?SetMinDist@Kel_DX8_SoundFile2@@" VIRTUAL "XM@Z", 0},
    {SLOT_GET_MIN_DIST, "?GetMinDist@Kel_DX8_SoundFile2@@" VIRTUAL "MXZ", 0},
    {SLOT_SET_MAX_DIST, "?SetMaxDist@Kel_DX8_SoundFile2@@" VIRTUAL "XM@Z", 0},
    {SLOT_GET_MAX_DIST, "?GetMaxDist@Kel_DX8_SoundFile2@@" VIRTUAL "MXZ", 0},
    {SLOT_UPDATE_3D_SETTINGS, "?Update3DSettings@Kel_DX8_SoundFile2@@" VIRTUAL "X_N@Z", 0},
    {SLOT_SET_CURRENT_POSITION, "?SetCurrentPosition@Kel_DX8_SoundFile2@@" VIRTUAL "XM@Z", 0},
    {SLOT_RELEASE, "?Release@Kel_DX8_SoundFile2@@" PROTECTED_VIRTUAL "XXZ", 0},
};

/* Members take this in ECX on x86; x64 has one convention for all. */
#if defined(_WIN64)
#define __thiscall
#endif

/* The address of a C++ object whose first word points to its table of virtual operations. The test
   never needs the object's size or its other fields. */
typedef void* Channel;
/* The hidden form of a destructor in this ABI: it takes flags and returns the object's address.
   Bit 0 of the flags asks it to free the object's memory after destroying it. */
typedef void*(__thiscall* DestructorOp)(Channel self, unsigned flags);
typedef void(__thiscall* VoidOp)(Channel self);
typedef void(__thiscall* IntSetOp)(Channel self, int value);
typedef int(__thiscall* IntGetOp)(Channel self);
/* The float in the prototype matters. Without a prototype C would promote the argument to double,
   and the operation would read the wrong bits. */
typedef void(__thiscall* FloatSetOp)(Channel self, float value);
typedef float(__thiscall* FloatGetOp)(Channel self);
/* A C++ bool comes back in one byte, with the rest of the register undefined. Declaring the result
   as int could turn a false answer into a nonzero value. */
typedef _Bool(__thiscall* BoolGetOp)(Channel self);
typedef void(__thiscall* BoolSetOp)(Channel self, _Bool value);
typedef void(__thiscall* EventOp)(Channel self, int kind, unsigned long time);
typedef _Bool(__thiscall* SaveOp)(Channel self, void* saver);
typedef _Bool(__thiscall* LoadOp)(Channel self, void* loader, void* group);
typedef void(__thiscall* ListOp)(Channel self, void* list);
typedef void(__thiscall* TextSetOp)(Channel self, char* text);
typedef char*(__thiscall* TextGetOp)(Channel self);
typedef void(__thiscall* BytesSetOp)(Channel self, int size, unsigned char* bytes);
typedef unsigned long(__thiscall* StampGetOp)(Channel self);

static void** TableOf(Channel channel)
{
    return *(void***)channel;
}

/* Fetches only the function pointer, so the call must pass the channel again as its first
   argument: OP(VoidOp, c, SLOT_PLAY)(c). The type must fit the slot's real signature, because the
   cast accepts anything. */
#define OP(type, channel, slot) ((type)TableOf(channel)[slot])

/* ---- Output and checks ---- */

static int passed;
/* A nonzero count makes the process exit with code 1. Check raises it, and CountModuleAllocations
   raises it directly for an import it cannot account for. */
static int failed;

/* Formats into a fixed buffer and writes to standard output, cutting longer text at 1023
   characters. No terminating zero is needed here, since _write is given a length. */
static void Say(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = _vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    if (length < 0 || length > (int)sizeof text - 1) {
        length = (int)sizeof text - 1;
    }
    _write(1, text, (unsigned)length);
}

/* Counts and prints one result but never stops the run, so a caller that needs the tested pointer
   afterwards must test it again and return. The message's arguments are evaluated whether or not
   the condition holds. */
static void Check(int condition, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = _vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    if (length < 0 || length > (int)sizeof text - 1) {
        length = (int)sizeof text - 1;
    }
    /* Say reads this text through %s, so it needs the zero that _vsnprintf leaves out when the
       text fills or exceeds the space. The largest length is 1023, the last index of the array. */
    text[length] = 0;
    if (condition) {
        ++passed;
        Say("  ok    %s\n", text);
    } else {
        ++failed;
        Say("  FAIL  %s\n", text);
    }
}

/* Absorbs rounding in floats that pass through DirectSound: 1.00005 counts as 1, and 1.0002 does
   not. A NaN fails both comparisons and so is never near anything. */
static int Near(float a, float b)
{
    float d = a - b;
    return d < 1e-4f && d > -1e-4f;
}

/* ---- GUIDs and records, byte by byte ---- */

typedef struct {
    /* The fields add up to 16 bytes (4 + 2 + 2 + 8) with no padding, which lets the checks compare
       whole GUIDs with memcmp. */
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} Guid;

static const Guid soundFileType = {0x2E96F5B2, 0x11F5, 0x42D0, {0x84, 0xA2, 0x35, 0x3D, 0xDC, 0x36, 0x09, 0xFC}};
static const Guid soundManagerType = {0x1DA5051C, 0xC13B, 0x4A3F, {0x9E, 0xAB, 0x7A, 0xA9, 0xC7, 0x9F, 0xB8, 0xE0}};
static const Guid velocityScaleType = {0x5FE055B0, 0x4269, 0x4B25, {0x9F, 0x31, 0x15, 0x7C, 0x83, 0x5E, 0xC6, 0x78}};
static const Guid matrixType = {0x2F605354, 0x314D, 0x4775, {0x86, 0xE4, 0x1F, 0x73, 0x35, 0x50, 0xB2, 0x27}};
static const Guid valueType = {0xBE69CCC4, 0xCFC1, 0x4362, {0xAC, 0x81, 0x76, 0x7D, 0x19, 0x9B, 0xBF, 0xC3}};
/* CheckChildSlot expects this pattern at offset 96 of a child record, where nullGuid would be a
   mismatch. */
static const Guid unsetChild = {0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
static const Guid nullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
static const Guid iidDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
static const Guid noVirtualization = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

/* What the module's DSBUFFERDESC looks like where pointers have this size. */
#define DESCRIPTION_SIZE (sizeof(void*) == 4 ? 36u : 40u)
/* Four 32-bit fields fill the first 16 bytes, then comes the pointer to the wave format, then the
   algorithm GUID. That puts the GUID at 16 + 4 = 20 or 16 + 8 = 24, and the end at 36 or 40. */
#define DESCRIPTION_ALGORITHM_OFFSET (sizeof(void*) == 4 ? 20u : 24u)

/* Copies the bytes instead of casting the pointer, so a record may start at any address, and
   reading it as another type breaks no aliasing rule. The offset is in bytes. */
static int32_t Int32At(const uint8_t* bytes, size_t offset)
{
    int32_t value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}

static int GuidAt(const uint8_t* bytes, size_t offset, const Guid* expected)
{
    return memcmp(bytes + offset, expected, sizeof *expected) == 0;
}

/* ---- The module's blocks from the C runtime, counted through its imports ---- */

#define MAX_LIVE_BLOCKS 4096
/* The first liveCount entries are the blocks now held, in no particular order. */
static void* liveBlocks[MAX_LIVE_BLOCKS];
static int liveCount;
/* Grows with each block remembered and never falls, so at the end it tells how many were taken in
   all. A successful realloc counts as a new block. */
static int allocationCount;
/* Counts frees and reallocs of non-null blocks that the list does not hold. Run requires it to be
   0 at the end. */
static int strayFrees;

/* Null is ignored, so a failed allocation does not look like a held block. */
static void Remember(void* block)
{
    if (block && liveCount < MAX_LIVE_BLOCKS) {
        liveBlocks[liveCount++] = block;
        ++allocationCount;
    }
}

static int Forget(void* block)
{
    for (int i = 0; i < liveCount; ++i) {
        if (liveBlocks[i] == block) {
            /* The last entry fills the gap, which is why the order is not kept: forgetting a in
               {a, b, c} leaves {c, b} and a count of 2. */
            liveBlocks[i] = liveBlocks[--liveCount];
            return 1;
        }
    }
    return 0;
}

static void* __cdecl CountingMalloc(size_t size)
{
    void* block = malloc(size);
    Remember(block);
    return block;
}

static void __cdecl CountingFree(void* block)
{
    /* Freeing null is legal in C and counts as nothing. An unknown block is counted and then still
       handed to free, so the module behaves as it would with the real function. */
    if (block && !Forget(block)) {
        ++strayFrees;
    }
    free(block);
}

static void* __cdecl CountingRealloc(void* block, size_t size)
{
    void* moved = realloc(block, size);
    /* A null result with a nonzero size means failure, and the old block then stays allocated, so
       its record must stay too. With size 0 the old block is gone although the result is null.
       When block itself is null, only the result is remembered. */
    if (moved || size == 0) {
        if (block && !Forget(block)) {
            ++strayFrees;
        }
        Remember(moved);
    }
    return moved;
}

/* Folds the ASCII letters A to Z only, which is enough for a DLL name. An import table may spell
   that name in either case. */
static int SameTextIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b + 32) : *b;
        if (x != y) {
            return 0;
        }
        if (!x) {
            return 1;
        }
    }
}

/* Points the module's imports of malloc, free and realloc from msvcrt.dll at
   the counting functions above. Returns how many it redirected. */
static int CountModuleAllocations(Module module)
{
    /* A loaded module's handle is the address of its image, and the offsets stored in its headers
       count from there. This function must run before the module's first allocation that is to be
       tracked, because a block taken earlier would later look like a stray free. */
    const uint8_t* base = (const uint8_t*)module;
    const uint8_t* headers = base + Int32At(base, 0x3C);
    /* Skips the 4-byte signature and the 20-byte file header. */
    const uint8_t* optional = headers + 24;
    const size_t directories = sizeof(void*) == 4 ? 96 : 112; /* PE32 or PE32+ */
    /* Directory entries take 8 bytes each and the import table is entry 1, hence the extra 8:
       offset 104 in a 32-bit image, 120 in a 64-bit one. */
    const uint32_t importRva = (uint32_t)Int32At(optional, directories + 8);
    /* The top bit of a lookup entry marks an import by number. Such an entry has no name to
       compare, so the loop passes over it. */
    const uintptr_t byOrdinal = (uintptr_t)1 << (sizeof(uintptr_t) * 8 - 1);
    int redirected = 0;
    /* Import descriptors are 20 bytes long, one for each DLL, and the one whose name offset at 12
       is zero ends the list. */
    for (const uint8_t* entry = base + importRva; Int32At(entry, 12) != 0; entry += 20) {
        if (!SameTextIgnoringCase((const char*)base + Int32At(entry, 12), "msvcrt.dll")) {
            continue;
        }
        /* Two parallel arrays describe each DLL's imports. The loader has already overwritten the
           second with function addresses, so the names must be read from the first, and index i
           pairs the two. */
        const uintptr_t* names = (const uintptr_t*)(base + Int32At(entry, 0));
        void** addresses = (void**)(base + Int32At(entry, 16));
        for (int i = 0; names[i] != 0; ++i) {
            if (names[i] & byOrdinal) {
                continue;
            }
            /* The name follows a 2-byte hint. */
            const char* name = (const char*)base + (uint32_t)names[i] + 2;
            void* replacement = 0;
            if (strcmp(name, "malloc") == 0) {
                replacement = (void*)CountingMalloc;
            } else if (strcmp(name, "free") == 0) {
                replacement = (void*)CountingFree;
            } else if (strcmp(name, "realloc") == 0) {
                replacement = (void*)CountingRealloc;
            } else if (strcmp(name, "calloc") == 0 || strcmp(name, "_strdup") == 0) {
                /* Blocks from these functions would bypass the list and then reach CountingFree as
                   strays, so such an import is reported as a failure instead of spoiling the
                   totals silently. */
                Say("  FAIL  the module imports %s, which the test does not count\n", name);
                ++failed;
            }
            if (replacement) {
                uint32_t old;
                /* The loader may have left the import table read-only, so the page is opened for
                   one write and then given back its old protection. Only calls through this
                   module's table are redirected; the allocations of the test and of other DLLs are
                   not counted. */
                VirtualProtect(&addresses[i], sizeof(void*), PAGE_READWRITE, &old);
                addresses[i] = replacement;
                VirtualProtect(&addresses[i], sizeof(void*), old, &old);
                ++redirected;
            }
        }
    }
    return redirected;
}

/* An import thunk (jmp through the import table: an absolute address on x86,
   one relative to the next instruction on x64) leads to the imported
   function; anything else is the function itself. */
static void* Target(void* code)
{
    /* Needed because a table entry for an imported function can hold the address of a thunk, while
       GetProcAddress gives the function itself. Without following the jump, the two would differ
       for the same operation. */
    const uint8_t* bytes = (const uint8_t*)code;
    if (bytes[0] == 0xFF && bytes[1] == 0x25) {
        void** slot;
#if defined(_WIN64)
        int32_t offset;
        memcpy(&offset, bytes + 2, sizeof offset);
        /* The jump instruction is 6 bytes long and its offset counts from its end: an offset of
           0x100 leads to the pointer stored at code + 0x106. */
        slot = (void**)(bytes + 6 + offset);
#else
        memcpy(&slot, bytes + 2, sizeof slot);
#endif
        return *slot;
    }
    return code;
}

/* ---- DirectSound 8 through a recording proxy ---- */

typedef int32_t HResult;
/* What every COM object looks like to its caller: the first word points to an array of methods.
   Unlike the channel's operations, these methods take the object as an ordinary first argument
   under __stdcall. */
typedef struct {
    void** table;
} ComObject;

static void* ComMethod(void* object, int slot)
{
    return ((ComObject*)object)->table[slot];
}

/* IDirectSoundBuffer slots used here. */
enum {
    /* Slots 0 to 2 are the IUnknown methods that every COM interface starts with, so an
       interface's own methods begin at 3. */
    BUFFER_QUERY_INTERFACE = 0,
    BUFFER_RELEASE = 2,
    BUFFER_GET_CURRENT_POSITION = 4,
    BUFFER_GET_VOLUME = 6,
    BUFFER_GET_PAN = 7,
    BUFFER_GET_FREQUENCY = 8,
    BUFFER_GET_STATUS = 9
};
/* IDirectSound3DBuffer slots used here. */
enum { BUFFER3D_RELEASE = 2, BUFFER3D_GET_MAX_DISTANCE = 7, BUFFER3D_GET_MIN_DISTANCE = 8, BUFFER3D_GET_POSITION = 10 };

typedef HResult(__stdcall* CreateBufferMethod)(void* self, const void* description, void** buffer, void* outer);
typedef HResult(__stdcall* QueryMethod)(void* self, const Guid* iid, void** out);
typedef uint32_t(__stdcall* CountMethod)(void* self);
typedef HResult(__stdcall* DwordOutMethod)(void* self, uint32_t* out);
typedef HResult(__stdcall* LongOutMethod)(void* self, int32_t* out);
typedef HResult(__stdcall* TwoDwordsOutMethod)(void* self, uint32_t* first, uint32_t* second);
typedef HResult(__stdcall* FloatOutMethod)(void* self, float* out);
typedef HResult(__stdcall* VectorOutMethod)(void* self, float* out);
typedef HResult(__stdcall* LevelMethod)(void* self, void* window, uint32_t level);

/* Passed to the host library in place of the real device. The table pointer has to stay the first
   member, because callers treat the address of this structure as a COM object. */
struct Proxy {
    void** table;
    ComObject* real;
    /* Counts every call that asks for a buffer, including those that fail. Checks note the value
       before an operation and compare afterwards, so the total itself does not matter. */
    int creations;
    uint32_t lastSize;
    uint32_t lastFlags;
    Guid lastAlgorithm;
    /* Borrowed: the proxy adds no reference, so the pointer is usable only while the channel keeps
       that buffer. It is null after a failed creation. */
    void* lastBuffer;
};
static struct Proxy proxy;

/* The method found here must be called with proxy.real as its object. Passing self would hand the
   real device's code the proxy structure, whose layout it does not know. */
#define FORWARD(slot) (((ComObject*)proxy.real)->table[slot])

/* The answer comes from the real device, so calls made through an interface obtained here no
   longer pass through the proxy and are not recorded. */
static HResult __stdcall ProxyQueryInterface(void* self, const Guid* iid, void** out)
{
    (void)self;
    return ((QueryMethod)FORWARD(0))(proxy.real, iid, out);
}
static uint32_t __stdcall ProxyAddRef(void* self)
{
    (void)self;
    return ((CountMethod)FORWARD(1))(proxy.real);
}
/* The reference count belongs to the real device. The proxy is a static object with no count of
   its own and nothing to free. */
static uint32_t __stdcall ProxyRelease(void* self)
{
    (void)self;
    return ((CountMethod)FORWARD(2))(proxy.real);
}
/* Records the description's dwSize, flags and 3D algorithm and the buffer made. */
static HResult __stdcall ProxyCreateSoundBuffer(void* self, const void* description, void** buffer, void* outer)
{
    (void)self;
    const uint8_t* bytes = (const uint8_t*)description;
    ++proxy.creations;
    /* The fields are copied before the call is forwarded, so they are on record even when
       DirectSound refuses the description. The algorithm is read at a fixed offset whatever dwSize
       says, so the description must have its full length. */
    memcpy(&proxy.lastSize, bytes, 4);
    memcpy(&proxy.lastFlags, bytes + 4, 4);
    memcpy(&proxy.lastAlgorithm, bytes + DESCRIPTION_ALGORITHM_OFFSET, sizeof(Guid));
    HResult result = ((CreateBufferMethod)FORWARD(3))(proxy.real, description, buffer, outer);
    /* Clearing the pointer on failure keeps a check from taking an earlier buffer for the new one.
       Results of zero and above are successes. */
    proxy.lastBuffer = result >= 0 ? *buffer : 0;
    return result;
}
typedef HResult(__stdcall* OneArgMethod)(void* self, void* arg);
typedef HResult(__stdcall* TwoArgMethod)(void* self, void* a, void* b);
typedef HResult(__stdcall* NoArgMethod)(void* self);
typedef HResult(__stdcall* DwordArgMethod)(void* self, uint32_t arg);
static HResult __stdcall ProxyGetCaps(void* self, void* caps)
{
    (void)self;
    return ((OneArgMethod)FORWARD(4))(proxy.real, caps);
}
static HResult __stdcall ProxyDuplicate(void* self, void* original, void* duplicate)
{
    (void)self;
    return ((TwoArgMethod)FORWARD(5))(proxy.real, original, duplicate);
}
static HResult __stdcall ProxySetCooperativeLevel(void* self, void* window, uint32_t level)
{
    (void)self;
    return ((LevelMethod)FORWARD(6))(proxy.real, window, level);
}
static HResult __stdcall ProxyCompact(void* self)
{
    (void)self;
    return ((NoArgMethod)FORWARD(7))(proxy.real);
}
static HResult __stdcall ProxyGetSpeakerConfig(void* self, void* config)
{
    (void)self;
    return ((OneArgMethod)FORWARD(8))(proxy.real, config);
}
static HResult __stdcall ProxySetSpeakerConfig(void* self, uint32_t config)
{
    (void)self;
    return ((DwordArgMethod)FORWARD(9))(proxy.real, config);
}
static HResult __stdcall ProxyInitialize(void* self, void* device)
{
    (void)self;
    return ((OneArgMethod)FORWARD(10))(proxy.real, device);
}
static HResult __stdcall ProxyVerifyCertification(void* self, void* certified)
{
    (void)self;
    return ((OneArgMethod)FORWARD(11))(proxy.real, certified);
}
/* The order is that of the IDirectSound8 interface, slots 0 to 11, because the module calls by
   position. Each function forwards to the same number that it occupies here. */
static void* proxyTable[] = {(void*)ProxyQueryInterface,      (void*)ProxyAddRef,     (void*)ProxyRelease,
                             (void*)ProxyCreateSoundBuffer,   (void*)ProxyGetCaps,    (void*)ProxyDuplicate,
                             (void*)ProxySetCooperativeLevel, (void*)ProxyCompact,    (void*)ProxyGetSpeakerConfig,
                             (void*)ProxySetSpeakerConfig,    (void*)ProxyInitialize, (void*)ProxyVerifyCertification};

static uint32_t BufferStatus(void* buffer)
{
    /* A failed call leaves 0, which reads as a buffer that is not playing. In a successful answer
       bit 1 means playing and bit 4 means looping. */
    uint32_t status = 0;
    ((DwordOutMethod)ComMethod(buffer, BUFFER_GET_STATUS))(buffer, &status);
    return status;
}

static int32_t BufferVolume(void* buffer)
{
    /* DirectSound volumes run from -10000 (silent) to 0 (full level), so a leftover 1 shows that
       the call failed and cannot satisfy a check for 0 or for a negative level. */
    int32_t volume = 1;
    ((LongOutMethod)ComMethod(buffer, BUFFER_GET_VOLUME))(buffer, &volume);
    return volume;
}

static int32_t BufferPan(void* buffer)
{
    /* A negative pan is to the left and a positive one to the right. The starting 1 keeps a failed
       call from passing the check for a left pan. */
    int32_t pan = 1;
    ((LongOutMethod)ComMethod(buffer, BUFFER_GET_PAN))(buffer, &pan);
    return pan;
}

static uint32_t BufferFrequency(void* buffer)
{
    uint32_t frequency = 0;
    ((DwordOutMethod)ComMethod(buffer, BUFFER_GET_FREQUENCY))(buffer, &frequency);
    return frequency;
}

static uint32_t BufferPlayCursor(void* buffer)
{
    uint32_t play = 0, write = 0;
    ((TwoDwordsOutMethod)ComMethod(buffer, BUFFER_GET_CURRENT_POSITION))(buffer, &play, &write);
    return play;
}

/* ---- The stand-in host library's C interface ---- */

static struct {
    /* Members from here to loadEnd must stay in the order of the names in FindHostFunctions, which
       fills them by position. A swapped pair would compile and then call the wrong function. */
    int(__cdecl* begin)(void* directSound);
    int(__cdecl* enlistedCount)(void);
    int(__cdecl* registeredCount)(void);
    uint32_t(__cdecl* lastHandle)(void);
    uint32_t(__cdecl* lastUnregistered)(void);
    int(__cdecl* messageCount)(void);
    const char*(__cdecl* lastMessage)(void);
    const char*(__cdecl* channelName)(Channel channel);
    int(__cdecl* childSlotCount)(Channel channel);
    const uint8_t*(__cdecl* childSlot)(Channel channel, int index);
    int(__cdecl* linkChild)(Channel channel, int index, Channel child);
    Channel(__cdecl* newValue)(float value);
    void(__cdecl* setValue)(Channel channel, float value);
    Channel(__cdecl* newMatrix)(float x, float y, float z);
    void(__cdecl* deleteChannel)(Channel channel);
    void*(__cdecl* newList)(void);
    int(__cdecl* listSize)(void* list);
    const Guid*(__cdecl* listEntry)(void* list, int index);
    void(__cdecl* deleteList)(void* list);
    void*(__cdecl* newGroup)(const char* folder);
    void(__cdecl* deleteGroup)(void* group);
    void*(__cdecl* saveBegin)(void);
    int(__cdecl* saveEnd)(void* saver, const char* path);
    void*(__cdecl* loadBegin)(const char* path);
    void(__cdecl* loadEnd)(void* loader);
} host;

static int FindHostFunctions(Module library)
{
    static const char* const names[] = {"StandInBegin",       "StandInEnlistedCount",    "StandInRegisteredCount",
                                        "StandInLastHandle",  "StandInLastUnregistered", "StandInMessageCount",
                                        "StandInLastMessage", "StandInChannelName",      "StandInChildSlotCount",
                                        "StandInChildSlot",   "StandInLinkChild",        "StandInNewValue",
                                        "StandInSetValue",    "StandInNewMatrix",        "StandInDeleteChannel",
                                        "StandInNewList",     "StandInListSize",         "StandInListEntry",
                                        "StandInDeleteList",  "StandInNewGroup",         "StandInDeleteGroup",
                                        "StandInSaveBegin",   "StandInSaveEnd",          "StandInLoadBegin",
                                        "StandInLoadEnd"};
    /* Treats the structure as an array of 25 pointers, which works because every member is a
       function pointer of the same size. Adding a member means adding its name at the same place
       in the list above. */
    void** functions = (void**)&host;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        functions[i] = GetProcAddress(library, names[i]);
        /* The first missing name ends the search and leaves the later members null, so nothing in
           host may be called after a 0 result. */
        if (!functions[i]) {
            Say("the stand-in host library lacks %s\n", names[i]);
            return 0;
        }
    }
    return 1;
}

/* ---- A WAVE image: 16-bit mono PCM at 22050 Hz, one second of a square wave ---- */

#define WAVE_RATE 22050u
#define WAVE_DATA_BYTES (WAVE_RATE * 2u)
/* The header takes 44 bytes and the samples 22050 * 2 = 44100, so the image has 44144 bytes. */
#define WAVE_BYTES (44u + WAVE_DATA_BYTES)
static uint8_t wave[WAVE_BYTES];

static void Put32(uint8_t* at, uint32_t value)
{
    memcpy(at, &value, 4);
}

static void Put16(uint8_t* at, uint16_t value)
{
    memcpy(at, &value, 2);
}

static void MakeWave(void)
{
    memcpy(wave, "RIFF", 4);
    /* The RIFF size leaves out its own 8-byte start: 44144 - 8 = 44136. */
    Put32(wave + 4, WAVE_BYTES - 8);
    memcpy(wave + 8, "WAVEfmt ", 8);
    Put32(wave + 16, 16);
    /* Format 1 is PCM. The fields after it must agree with each other: one channel, 22050 samples
       a second, 44100 bytes a second, 2 bytes a frame and 16 bits a sample. */
    Put16(wave + 20, 1);
    Put16(wave + 22, 1);
    Put32(wave + 24, WAVE_RATE);
    Put32(wave + 28, WAVE_RATE * 2);
    Put16(wave + 32, 2);
    Put16(wave + 34, 16);
    memcpy(wave + 36, "data", 4);
    Put32(wave + 40, WAVE_DATA_BYTES);
    for (uint32_t i = 0; i < WAVE_RATE; ++i) {
        /* The level changes every 50 samples: 0 to 49 are low, 50 to 99 are high, and so on. A
           full wave is 100 samples long, giving a tone of 220.5 Hz. */
        Put16(wave + 44 + 2 * i, (uint16_t)((i / 50) % 2 ? 8000 : -8000));
    }
}

/* ---- The test ---- */

static Module module;
static Channel (*initDll)(void);

/* Creates a channel in the two steps a host uses: the exported factory, then slot 2. Null is
   passed on to the caller without the second step. Run must have set initDll first. */
static Channel NewChannel(void)
{
    Channel channel = initDll();
    if (channel) {
        OP(VoidOp, channel, SLOT_ONE_TIME_INITIALIZE)(channel);
    }
    return channel;
}

static void Destroy(Channel channel, const char* what)
{
    /* With flag 1 the object's memory is freed as well, so the channel must not be used after this
       call. The returned address is only compared, never followed. */
    void* returned = OP(DestructorOp, channel, SLOT_DESTRUCTOR)(channel, 1);
    Check(returned == channel, "slot 0 destructor (deleting flag 1) destroys the %s channel", what);
}

static void CheckTable(Channel channel, Module tovrin)
{
    Say("The table of virtual operations, slot by slot:\n");
    void* table = GetProcAddress(module, "??_7Kel_DX8_SoundFile2@@6B@");
    Check(table != 0 && table == (void*)TableOf(channel),
          "the channel's table is the export ??_7Kel_DX8_SoundFile2@@6B@");
    for (size_t i = 0; i < sizeof slotNames / sizeof slotNames[0]; ++i) {
        const int slot = slotNames[i].slot;
        void* exported = GetProcAddress(slotNames[i].inherited ? tovrin : module, slotNames[i].name);
        /* Only the table entry goes through Target, since the exported address already is the
           function. For an inherited slot the module's entry may be an import thunk that leads
           into Tovrin.dll. */
        void* entry = Target(TableOf(channel)[slot]);
        Check(exported != 0 && entry == exported, "slot %2d is %s%s", slot, slotNames[i].name,
              slotNames[i].inherited ? " (Tovrin.dll)" : "");
    }
}

/* What a host built with RTTI reads through slot -1 for typeid and
   dynamic_cast: the complete object locator. In 32 bits its references are
   pointers (signature 0); in 64 bits they are offsets from the module's
   base, which the locator finds through the offset of itself (signature 1). */
static const uint8_t* locatorBase;

/* Follows a reference stored in an RTTI record. In 64 bits it depends on locatorBase, so
   CheckTypeInformation must set that before the first call. */
static const uint8_t* Referenced(const uint8_t* record, size_t offset)
{
    if (sizeof(void*) == 4) {
        /* The step through uint32_t keeps an address above 0x7FFFFFFF from being treated as a
           negative number. */
        return (const uint8_t*)(uintptr_t)(uint32_t)Int32At(record, offset);
    }
    return locatorBase + (uint32_t)Int32At(record, offset);
}

/* The decorated name in a type descriptor, after its table and spare pointers. */
static const char* TypeName(const uint8_t* descriptor)
{
    return (const char*)descriptor + 2 * sizeof(void*);
}

static void CheckTypeInformation(Channel channel)
{
    Say("The complete object locator before the table (RTTI):\n");
    /* This ABI stores the locator's address in the word just before the first table entry. */
    const uint8_t* locator = (const uint8_t*)TableOf(channel)[-1];
    const uint32_t signature = sizeof(void*) == 4 ? 0u : 1u;
    Check(locator != 0 && (uint32_t)Int32At(locator, 0) == signature && Int32At(locator, 4) == 0 &&
              Int32At(locator, 8) == 0,
          "slot -1 is a complete object locator: signature %u, object and constructor offsets 0", signature);
    /* The signature decides how all the other references are read, so with a wrong one they would
       lead to arbitrary addresses. The remaining checks are left out in that case. */
    if (!locator || (uint32_t)Int32At(locator, 0) != signature) {
        return;
    }
    /* A 64-bit locator holds its own offset from the image base at 20. If it lies at base + 0x3000
       and stores 0x3000, the subtraction gives back the base. */
    locatorBase = sizeof(void*) == 4 ? 0 : locator - (uint32_t)Int32At(locator, 20);
    const uint8_t* type = Referenced(locator, 12);
    Check(strcmp(TypeName(type), ".?AVKel_DX8_SoundFile2@@") == 0 && *(void* const*)type != 0,
          "its type descriptor names %s, on type_info's table", TypeName(type));
    const uint8_t* hierarchy = Referenced(locator, 16);
    /* The count includes the class itself, so a class with two ancestors in a line has 3. */
    const int32_t count = Int32At(hierarchy, 8);
    Check(Int32At(hierarchy, 0) == 0 && Int32At(hierarchy, 4) == 0 && count == 3,
          "its class hierarchy: single non-virtual inheritance, %d classes", (int)count);
    /* The empty, non-polymorphic DllInterface lies behind the table pointer
       that Orv_Channel brings, as this ABI lays such a base out. */
    static const char* const chain[] = {".?AVKel_DX8_SoundFile2@@", ".?AVOrv_Channel@@", ".?AVDllInterface@@"};
    /* The last entry is the size of a pointer, 4 or 8, because the empty base is placed after the
       table pointer. */
    const int32_t offsets[] = {0, 0, (int32_t)sizeof(void*)};
    const uint8_t* bases = Referenced(hierarchy, 12);
    /* The second bound protects the two arrays of three when the count read from the module is
       larger. */
    for (int32_t i = 0; i < count && i < 3; ++i) {
        /* Entries in the base class array are 4 bytes in both builds: addresses in 32 bits, image
           offsets in 64 bits. */
        const uint8_t* base = Referenced(bases, (size_t)i * 4);
        const char* name = TypeName(Referenced(base, 0));
        /* Each record gives the number of bases below the class (2, 1, 0 along this chain), its
           offset in the object, and -1 where there is no virtual base. */
        Check(strcmp(name, chain[i]) == 0 && Int32At(base, 4) == 2 - i && Int32At(base, 8) == offsets[i] &&
                  Int32At(base, 12) == -1,
              "class %d is %s, %d bases below it, at offset %d of the channel", (int)i, name, (int)(2 - i),
              (int)offsets[i]);
    }
}

static void CheckDescriptor(void)
{
    Say("GetType:\n");
    uint8_t* (*getType)(void) = (uint8_t * (*)(void)) GetProcAddress(module, "GetType");
    Check(getType != 0, "GetType is exported undecorated");
    if (!getType) {
        return;
    }
    uint8_t* descriptor = getType();
    Check(descriptor != 0 && descriptor == getType(), "two calls give one pointer");
    /* Eleven bytes cover the ten letters and the terminating zero, so a longer name with the same
       beginning would fail. */
    Check(memcmp(descriptor, "Sound File", 11) == 0, "offset 0 reads \"Sound File\" and a zero byte");
    int untouched = 1;
    /* The descriptor was filled with 0x5A before the module wrote to it. Finding that value
       between the name and offset 80 shows that the module wrote only the name and did not clear
       the rest of the field. */
    for (int i = 11; i < 80; ++i) {
        untouched = untouched && descriptor[i] == 0x5A;
    }
    Check(untouched, "bytes 11 to 79 keep what the host's ChannelType constructor wrote");
    Check(GuidAt(descriptor, 80, &soundFileType) && GuidAt(descriptor, 96, &soundFileType),
          "offsets 80 and 96 hold the type GUID");
    Check(Int32At(descriptor, 120) == 1, "offset 120 holds 1");
    Check(descriptor[112] == 0x5A && descriptor[124] == 0x5A, "offsets 112 and 124 are left alone");
}

static void CheckChildSlot(Channel channel, int index, const char* typeName, const Guid* type, const char* name)
{
    /* Compares one declared child with its expected bytes. All fields share a single check, so a
       failure says which slot is wrong but not which field. The null test comes first because the
       other conditions read through the pointer. */
    const uint8_t* record = host.childSlot(channel, index);
    Check(record != 0 && strcmp((const char*)record, typeName) == 0 && GuidAt(record, 80, type) &&
              GuidAt(record, 96, &unsetChild) && Int32At(record, 132) == index && record[136] == 0 &&
              record[137] == 0 && strcmp((const char*)record + 138, name) == 0 && GuidAt(record, 240, &nullGuid) &&
              Int32At(record, 256) == 0 && Int32At(record, 260) == 1,
          "child slot %d: \"%s\" of type \"%s\"", index, name, typeName);
}

/* Has to run before any setter, since it expects the starting values, and while this is the only
   channel, since it expects counts of 1. The floats are compared exactly because values such as
   100 and 50 have exact representations. */
static void CheckFreshChannel(Channel channel)
{
    Say("A new channel:\n");
    Check(strcmp(host.channelName(channel), "Sound File") == 0, "its name is \"Sound File\"");
    Check(host.registeredCount() == 1, "it registered with the sound manager");
    Check(host.enlistedCount() == 1, "slot 2 OneTimeInitialize enlisted it with the engine");
    Check(host.childSlotCount(channel) == 3, "it declared 3 child slots");
    CheckChildSlot(channel, 0, "Matrix", &matrixType, "Sound Motion");
    CheckChildSlot(channel, 1, "Value", &valueType, "Volume");
    CheckChildSlot(channel, 2, "Value", &valueType, "Speed");
    Check(OP(IntGetOp, channel, SLOT_GET_REPEAT)(channel) == 0, "slot 23 GetRepeat answers 0");
    Check(OP(IntGetOp, channel, SLOT_GET_3D)(channel) == 0, "slot 38 Get3D answers 0");
    Check(OP(FloatGetOp, channel, SLOT_GET_VOLUME)(channel) == 100.0f, "slot 36 GetVolume answers 100");
    Check(OP(FloatGetOp, channel, SLOT_GET_PAN)(channel) == 50.0f, "slot 35 GetPan answers 50");
    Check(OP(FloatGetOp, channel, SLOT_GET_SPEED)(channel) == 100.0f, "slot 34 GetSpeed answers 100");
    Check(OP(FloatGetOp, channel, SLOT_GET_MAX_DIST)(channel) == 100.0f, "slot 42 GetMaxDist answers 100");
    Check(OP(FloatGetOp, channel, SLOT_GET_MIN_DIST)(channel) == 1.0f, "slot 40 GetMinDist answers 1");
    const char* name = OP(TextGetOp, channel, SLOT_GET_FILE_NAME)(channel);
    Check(name != 0 && name[0] == 0, "slot 26 GetFileName answers an empty text");

    void* list = host.newList();
    OP(ListOp, channel, SLOT_DO_DEPENDENCY_INIT)(channel, list);
    /* The order is checked as well as the content: entry 0 must be the sound manager and entry 1
       the velocity scale source. */
    Check(host.listSize(list) == 2 && memcmp(host.listEntry(list, 0), &soundManagerType, sizeof(Guid)) == 0 &&
              memcmp(host.listEntry(list, 1), &velocityScaleType, sizeof(Guid)) == 0,
          "slot 11 DoDependencyInit declares the sound manager, then the velocity scale source");
    host.deleteList(list);

    const unsigned long stamp = OP(StampGetOp, channel, SLOT_GET_TIME_STAMP)(channel);
    OP(VoidOp, channel, SLOT_SET_TIME_STAMP)(channel);
    /* The host library's implementation adds 1 with each SetTimeStamp, so a rise of exactly 1
       shows that both slots reached it. */
    Check(OP(StampGetOp, channel, SLOT_GET_TIME_STAMP)(channel) == stamp + 1,
          "slots 9 and 10 reach the host's GetTimeStamp and SetTimeStamp");
}

static void CheckSound2D(Channel channel)
{
    Say("A 2D sound from memory (slot 30 SetSoundBuffer):\n");
    const int before = proxy.creations;
    OP(BytesSetOp, channel, SLOT_SET_SOUND_BUFFER)(channel, (int)WAVE_BYTES, wave);
    Check(proxy.creations == before + 1 && proxy.lastBuffer != 0, "DirectSound made one buffer");
    Check(proxy.lastSize == DESCRIPTION_SIZE, "the DSBUFFERDESC sent has dwSize %u (sent %u)", DESCRIPTION_SIZE,
          proxy.lastSize);
    /* In DirectSound's flags 0x80E0 is 0x20 (frequency control) + 0x40 (pan control) + 0x80
       (volume control) + 0x8000 (global focus). The speed, pan and volume checks below depend on
       the first three. */
    Check(proxy.lastFlags == 0x80E0, "its flags are 0x80E0 (sent 0x%X)", proxy.lastFlags);
    Check(memcmp(&proxy.lastAlgorithm, &nullGuid, sizeof(Guid)) == 0, "its 3D algorithm is GUID_NULL");
    void* buffer = proxy.lastBuffer;
    if (!buffer) {
        return;
    }
    Check(BufferFrequency(buffer) == WAVE_RATE, "the buffer plays at %u Hz", WAVE_RATE);

    OP(IntSetOp, channel, SLOT_SET_REPEAT)(channel, 1);
    Check(OP(IntGetOp, channel, SLOT_GET_REPEAT)(channel) == 1, "slot 22 SetRepeat(1), slot 23 GetRepeat answers 1");
    OP(VoidOp, channel, SLOT_PLAY)(channel);
    /* The value 5 is playing (1) plus looping (4), and both bits must be set. SetRepeat comes
       before Play so that the loop setting is in place when the buffer starts. */
    Check((BufferStatus(buffer) & 5) == 5, "slot 20 Play: the buffer plays, looping");
    OP(VoidOp, channel, SLOT_PAUSE)(channel);
    Check((BufferStatus(buffer) & 1) == 0, "slot 28 Pause: the buffer stops");
    /* The sound is paused at this point, so the cursor stays where it is put until it is read. */
    OP(FloatSetOp, channel, SLOT_SET_CURRENT_POSITION)(channel, 0.5f);
    const uint32_t cursor = BufferPlayCursor(buffer);
    /* Half of the 44144-byte image is 22072, and the cursor may lie up to 4 bytes below it. Half
       of the sample data alone would be 22050, which is outside this range, so the fraction is
       taken of the whole image, header included. */
    Check(cursor >= WAVE_BYTES / 2 - 4 && cursor <= WAVE_BYTES / 2,
          "slot 44 SetCurrentPosition(0.5) puts the play cursor at half the image (%u)", cursor);
    OP(VoidOp, channel, SLOT_UN_PAUSE)(channel);
    Check((BufferStatus(buffer) & 1) == 1, "slot 29 UnPause: the buffer plays again");
    OP(VoidOp, channel, SLOT_STOP)(channel);
    Check((BufferStatus(buffer) & 1) == 0 && BufferPlayCursor(buffer) == 0,
          "slot 21 Stop: the buffer stops at position 0");
    OP(VoidOp, channel, SLOT_CALL_CHANNEL)(channel);
    Check((BufferStatus(buffer) & 1) == 1, "slot 1 CallChannel plays the sound");

    OP(FloatSetOp, channel, SLOT_SET_SPEED)(channel, 50.0f);
    /* At 50 percent the rate is 22050 / 2 = 11025 Hz. The speed goes back to 100 right after the
       check. */
    Check(OP(FloatGetOp, channel, SLOT_GET_SPEED)(channel) == 50.0f && BufferFrequency(buffer) == WAVE_RATE / 2,
          "slot 31 SetSpeed(50): slot 34 answers 50, the buffer plays at %u Hz", BufferFrequency(buffer));
    OP(FloatSetOp, channel, SLOT_SET_SPEED)(channel, 100.0f);
    OP(FloatSetOp, channel, SLOT_SET_PAN)(channel, 20.0f);
    Check(OP(FloatGetOp, channel, SLOT_GET_PAN)(channel) == 20.0f && BufferPan(buffer) < 0,
          "slot 32 SetPan(20): slot 35 answers 20, the buffer pans left (%d)", BufferPan(buffer));
    OP(FloatSetOp, channel, SLOT_SET_VOLUME)(channel, 100.0f);
    Check(OP(FloatGetOp, channel, SLOT_GET_VOLUME)(channel) == 100.0f && BufferVolume(buffer) == 0,
          "slot 33 SetVolume(100): slot 36 answers 100, the buffer is at full level");

    Say("Frames with a Volume child (slot 3 DoEvent):\n");
    Channel volumeChild = host.newValue(25.0f);
    Check(host.linkChild(channel, 1, volumeChild), "a Value channel linked as \"Volume\"");
    /* The child's value reaches the buffer only through a frame, so each change of the child is
       followed by a DoEvent before the volume is read. */
    OP(EventOp, channel, SLOT_DO_EVENT)(channel, 0, 16);
    const int32_t quarter = BufferVolume(buffer);
    Check(OP(FloatGetOp, channel, SLOT_GET_VOLUME)(channel) == 25.0f && quarter < 0 && quarter > -10000,
          "frame 1: the volume follows the child's 25 (buffer at %d)", quarter);
    host.setValue(volumeChild, 75.0f);
    OP(EventOp, channel, SLOT_DO_EVENT)(channel, 0, 33);
    const int32_t threeQuarters = BufferVolume(buffer);
    /* DirectSound levels are attenuations, so a louder sound has a number closer to 0. The check
       asks for the order of the two levels and not for exact ones. */
    Check(OP(FloatGetOp, channel, SLOT_GET_VOLUME)(channel) == 75.0f && threeQuarters > quarter && threeQuarters < 0,
          "frame 2: the volume follows the child's 75 (buffer at %d)", threeQuarters);
    /* The child is unlinked before it is deleted, so the later calls on this channel have no link
       to a channel that is gone. */
    host.linkChild(channel, 1, 0);
    host.deleteChannel(volumeChild);
}

static void CheckSound3D(Channel channel)
{
    Say("A 3D sound (slot 37 Set3D(1)) moved by a Sound Motion child:\n");
    /* The child is linked before the sound is built, because the first position check expects the
       build itself to send (1, 2, 3), with no frame in between. */
    Channel motion = host.newMatrix(1.0f, 2.0f, 3.0f);
    host.linkChild(channel, 0, motion);
    OP(BytesSetOp, channel, SLOT_SET_SOUND_BUFFER)(channel, (int)WAVE_BYTES, wave);
    /* Noted after SetSoundBuffer, which makes a 2D buffer of its own, so the comparison sees only
       the buffer that Set3D(1) creates. */
    const int before = proxy.creations;
    OP(IntSetOp, channel, SLOT_SET_3D)(channel, 1);
    Check(OP(IntGetOp, channel, SLOT_GET_3D)(channel) == 1, "slot 38 Get3D answers 1");
    Check(proxy.creations == before + 1 && proxy.lastBuffer != 0, "DirectSound made a new buffer");
    /* Compared with the 2D flags, 0x280B0 drops pan control (0x40) and adds 3D control (0x10) and
       muting at the maximum distance (0x20000). DirectSound does not allow pan control together
       with 3D control. */
    Check(proxy.lastSize == DESCRIPTION_SIZE && proxy.lastFlags == 0x280B0, "dwSize %u, flags 0x280B0 (sent %u, 0x%X)",
          DESCRIPTION_SIZE, proxy.lastSize, proxy.lastFlags);
    Check(memcmp(&proxy.lastAlgorithm, &noVirtualization, sizeof(Guid)) == 0,
          "its 3D algorithm is DS3DALG_NO_VIRTUALIZATION");
    void* buffer = proxy.lastBuffer;
    void* buffer3D = 0;
    /* Starts as null so that a failed query can be told from a good one. A successful query adds a
       reference, which the test releases at the end of this function. */
    if (buffer) {
        ((QueryMethod)ComMethod(buffer, BUFFER_QUERY_INTERFACE))(buffer, &iidDirectSound3DBuffer, &buffer3D);
    }
    Check(buffer3D != 0, "the buffer has a 3D interface");
    if (!buffer3D) {
        host.linkChild(channel, 0, 0);
        host.deleteChannel(motion);
        return;
    }
    float position[3] = {0, 0, 0};
    ((VectorOutMethod)ComMethod(buffer3D, BUFFER3D_GET_POSITION))(buffer3D, position);
    Check(Near(position[0], 1) && Near(position[1], 2) && Near(position[2], 3),
          "the build sent the child's position (%g, %g, %g)", position[0], position[1], position[2]);

    OP(FloatSetOp, channel, SLOT_SET_MIN_DIST)(channel, 2.0f);
    OP(FloatSetOp, channel, SLOT_SET_MAX_DIST)(channel, 10.0f);
    float minimum = 0, maximum = 0;
    ((FloatOutMethod)ComMethod(buffer3D, BUFFER3D_GET_MIN_DISTANCE))(buffer3D, &minimum);
    ((FloatOutMethod)ComMethod(buffer3D, BUFFER3D_GET_MAX_DISTANCE))(buffer3D, &maximum);
    Check(OP(FloatGetOp, channel, SLOT_GET_MIN_DIST)(channel) == 2.0f && Near(minimum, 2),
          "slot 39 SetMinDist(2): slot 40 answers 2, the buffer's minimum distance is %g", minimum);
    /* The channel answers its own setting, 10, while the buffer is expected to hold 20, which is
       the minimum distance 2 times 10. Changing either number above therefore changes what this
       line must expect. */
    Check(OP(FloatGetOp, channel, SLOT_GET_MAX_DIST)(channel) == 10.0f && Near(maximum, 20),
          "slot 41 SetMaxDist(10): slot 42 answers 10, the buffer's maximum distance is %g", maximum);

    OP(VoidOp, channel, SLOT_PLAY)(channel);
    Check((BufferStatus(buffer) & 1) == 1, "slot 20 Play: the 3D buffer plays");
    /* The test has no call that moves an existing matrix, so each move replaces it. No operation
       of the channel may come between the deletion and the new link, because the slot still refers
       to the old child. */
    host.deleteChannel(motion);
    motion = host.newMatrix(1.5f, 2.0f, 3.0f);
    host.linkChild(channel, 0, motion);
    OP(EventOp, channel, SLOT_DO_EVENT)(channel, 0, 16);
    ((VectorOutMethod)ComMethod(buffer3D, BUFFER3D_GET_POSITION))(buffer3D, position);
    Check(Near(position[0], 1.5f) && Near(position[1], 2) && Near(position[2], 3),
          "slot 3 DoEvent sends the moved position (%g, %g, %g)", position[0], position[1], position[2]);
    host.deleteChannel(motion);
    motion = host.newMatrix(-4.0f, 0.0f, 0.0f);
    host.linkChild(channel, 0, motion);
    /* Unlike the move before it, this one is sent without a frame, so it tests slot 43 by itself. */
    OP(BoolSetOp, channel, SLOT_UPDATE_3D_SETTINGS)(channel, 1);
    ((VectorOutMethod)ComMethod(buffer3D, BUFFER3D_GET_POSITION))(buffer3D, position);
    Check(Near(position[0], -4) && Near(position[1], 0) && Near(position[2], 0),
          "slot 43 Update3DSettings(true) sends the position (%g, %g, %g)", position[0], position[1], position[2]);
    ((CountMethod)ComMethod(buffer3D, BUFFER3D_RELEASE))(buffer3D);
    host.linkChild(channel, 0, 0);
    host.deleteChannel(motion);
}

static void CheckFileName(Channel channel)
{
    Say("A sound from a file (slots 25, 27, 24):\n");
    const int file = _open("slot-test.wav", O_WRITE_NEW_BINARY, S_READ_WRITE);
    /* The conditions run from left to right, and the file is closed before the module opens it by
       name. */
    Check(file >= 0 && _write(file, wave, WAVE_BYTES) == (int)WAVE_BYTES && _close(file) == 0,
          "the test wrote slot-test.wav");
    /* An array and not a string literal, because the operation takes a pointer to writable
       characters. */
    char missing[] = "no-such-file.wav";
    OP(TextSetOp, channel, SLOT_SET_FILE_NAME)(channel, missing);
    Check(strcmp(OP(TextGetOp, channel, SLOT_GET_FILE_NAME)(channel), missing) == 0,
          "slot 25 SetFileName, slot 26 GetFileName answers it");
    const int messages = host.messageCount();
    /* The left side of && runs first, so the message count on the right is read after the load has
       failed. */
    Check(!OP(BoolGetOp, channel, SLOT_LOAD_BUFFER_WITH_FILENAME)(channel) && host.messageCount() == messages + 1,
          "slot 27 LoadBufferWithFilename on a missing file: false and a message");
    char present[] = "slot-test.wav";
    OP(TextSetOp, channel, SLOT_SET_FILE_NAME)(channel, present);
    Check(OP(BoolGetOp, channel, SLOT_LOAD_BUFFER_WITH_FILENAME)(channel), "slot 27 LoadBufferWithFilename: true");
    /* Noted after the file has been read into the channel, so the one creation counted belongs to
       Load. */
    const int before = proxy.creations;
    OP(VoidOp, channel, SLOT_LOAD)(channel);
    Check(proxy.creations == before + 1 && proxy.lastSize == DESCRIPTION_SIZE,
          "slot 24 Load builds the sound from the file");
}

/* Needs a channel that already holds a sound, which CheckSound2D has given it, since the loaded
   copy is expected to build a buffer of its own. */
static void CheckProject(Channel saved)
{
    Say("A project saved and loaded through the host library (slots 5 and 6):\n");
    /* The four values differ from a new channel's 100, 50, 100 and 0, so a load that restored
       nothing could not pass the comparison below. */
    OP(FloatSetOp, saved, SLOT_SET_VOLUME)(saved, 40.0f);
    OP(FloatSetOp, saved, SLOT_SET_PAN)(saved, 70.0f);
    OP(FloatSetOp, saved, SLOT_SET_SPEED)(saved, 150.0f);
    OP(IntSetOp, saved, SLOT_SET_REPEAT)(saved, 1);
    void* saver = host.saveBegin();
    Check(saver != 0 && OP(SaveOp, saved, SLOT_SAVE_CHANNEL)(saved, saver), "slot 5 SaveChannel answers true");
    Check(host.saveEnd(saver, "slot-test.project"), "the host wrote slot-test.project");

    Channel loaded = NewChannel();
    void* loader = host.loadBegin("slot-test.project");
    void* group = host.newGroup(".");
    const int before = proxy.creations;
    Check(loader != 0 && OP(LoadOp, loaded, SLOT_LOAD_CHANNEL)(loaded, loader, group),
          "slot 6 LoadChannel answers true");
    host.loadEnd(loader);
    Check(proxy.creations == before + 1 && proxy.lastSize == DESCRIPTION_SIZE && proxy.lastFlags == 0x80E0,
          "the loaded channel built its sound");
    Check(OP(FloatGetOp, loaded, SLOT_GET_VOLUME)(loaded) == 40.0f &&
              OP(FloatGetOp, loaded, SLOT_GET_PAN)(loaded) == 70.0f &&
              OP(FloatGetOp, loaded, SLOT_GET_SPEED)(loaded) == 150.0f &&
              OP(IntGetOp, loaded, SLOT_GET_REPEAT)(loaded) == 1,
          "it answers the saved volume, pan, speed and loop setting");
    if (proxy.lastBuffer) {
        /* The expected rate is 22050 * 3 / 2 = 33075 Hz. The doubled percent sign prints as one,
           since the message is a format string. */
        Check(BufferFrequency(proxy.lastBuffer) == WAVE_RATE * 3 / 2, "its buffer plays at 150 %% speed");
    }
    /* The channel goes before the group, because it was given that group when it was loaded. */
    Destroy(loaded, "loaded");
    host.deleteGroup(group);
}

/* Returns 1 when the setup breaks down and the remaining checks cannot run, and 0 when it reaches
   the end, even if checks failed on the way. HostEntry combines this with the failure count. */
static int Run(void)
{
    MakeWave();
    Module tovrin = LoadLibraryA("Tovrin.dll");
    if (!tovrin || !FindHostFunctions(tovrin)) {
        Say("cannot load the stand-in host library Tovrin.dll\n");
        return 1;
    }

    Module dsound = LoadLibraryA("dsound.dll");
    Module user32 = LoadLibraryA("user32.dll");
    HResult(__stdcall * create)(const Guid*, void**, void*) =
        dsound ? (HResult(__stdcall*)(const Guid*, void**, void*))GetProcAddress(dsound, "DirectSoundCreate8") : 0;
    void*(__stdcall * desktop)(void) = user32 ? (void*(__stdcall*)(void))GetProcAddress(user32, "GetDesktopWindow") : 0;
    void* device = 0;
    /* Negative results are failures. The null tests on the two functions come first, so neither is
       called when its DLL or export is absent. */
    if (!create || !desktop || create(0, &device, 0) < 0 || !device) {
        Say("cannot create a DirectSound 8 device\n");
        return 1;
    }
    ((LevelMethod)ComMethod(device, 6))(device, desktop(), 2 /* DSSCL_PRIORITY */);
    /* Both members must be set before host.begin hands out the proxy, since every forwarded call
       goes through proxy.real. */
    proxy.table = proxyTable;
    proxy.real = (ComObject*)device;

    /* The platform's own check: DirectSound takes only the dwSize of its own
       DSBUFFERDESC, 36 in a 32-bit program and 40 in a 64-bit one. */
    uint8_t description[40];
    uint8_t format[18];
    /* Bytes 20 to 35 of the image are the format fields, in the layout that DirectSound expects.
       The two zero bytes added after them are the size of the extra data, which makes an 18-byte
       WAVEFORMATEX. */
    memcpy(format, wave + 20, 16);
    memset(format + 16, 0, 2);
    /* Tries 36 and 40 on the real device, bypassing the proxy so that no creation is recorded. The
       array is 40 bytes long to hold the larger form. */
    for (uint32_t size = 36; size <= 40; size += 4) {
        memset(description, 0, sizeof description);
        Put32(description, size);
        Put32(description + 4, 0x80E0);
        Put32(description + 8, WAVE_DATA_BYTES);
        void* formatPointer = format;
        /* The format pointer starts at offset 16 in both forms and takes 4 or 8 bytes. */
        memcpy(description + 16, &formatPointer, sizeof formatPointer);
        void* buffer = 0;
        HResult result = ((CreateBufferMethod)ComMethod(device, 3))(device, description, &buffer, 0);
        if (buffer) {
            ((CountMethod)ComMethod(buffer, BUFFER_RELEASE))(buffer);
        }
        /* One pass of the loop must succeed and the other must fail, which shows that a wrong
           structure size in the module would be noticed here. */
        Check(size == DESCRIPTION_SIZE ? result >= 0 : result < 0,
              "this DirectSound %s a DSBUFFERDESC of dwSize %u (0x%08X)", result >= 0 ? "accepts" : "refuses", size,
              (unsigned)result);
    }

    /* The file name is the type GUID that CheckDescriptor expects at offsets 80 and 96 of the
       descriptor. */
    module = LoadLibraryA("2E96F5B2-11F5-42D0-84A2-353DDC3609FC.dll");
    if (!module) {
        Say("cannot load 2E96F5B2-11F5-42D0-84A2-353DDC3609FC.dll\n");
        return 1;
    }
    /* Has to happen before InitDLL is first called, or blocks taken by that call would be missing
       from the list. */
    Check(CountModuleAllocations(module) >= 2, "the module's malloc and free are counted");
    initDll = (Channel(*)(void))GetProcAddress(module, "InitDLL");
    Check(initDll != 0, "InitDLL is exported undecorated");
    if (!initDll) {
        return 1;
    }
    /* This must come before host.begin, which provides the engine. It tests that a refused
       creation gives back whatever it took. */
    Check(initDll() == 0 && liveCount == 0, "InitDLL before the host has an engine answers null and keeps no block");
    if (!host.begin(&proxy)) {
        Say("the stand-in host library cannot make its engine\n");
        return 1;
    }
    CheckDescriptor();

    Channel first = NewChannel();
    Check(first != 0, "InitDLL made a channel");
    if (!first) {
        return 1;
    }
    /* Read now because the channels created later replace the last handle. It is compared again
       when this channel is destroyed. */
    const uint32_t firstHandle = host.lastHandle();
    CheckTable(first, tovrin);
    CheckTypeInformation(first);
    /* The order of these calls matters: the fresh values are read before anything changes them,
       the project is saved from the sound made by CheckSound2D, and the file test comes last
       because it replaces that sound. */
    CheckFreshChannel(first);
    CheckSound2D(first);
    CheckProject(first);
    CheckFileName(first);

    Channel second = NewChannel();
    CheckSound3D(second);
    Say("Releasing and destroying:\n");
    /* Noted with the 3D sound still loaded, so that a lower count after Release shows memory given
       back. */
    const int held = liveCount;
    OP(VoidOp, second, SLOT_RELEASE)(second);
    const int creations = proxy.creations;
    /* Load runs on a released channel to show that the image is gone too: if it were still held,
       another buffer would be created. */
    OP(VoidOp, second, SLOT_LOAD)(second);
    Check(liveCount < held && proxy.creations == creations,
          "slot 45 Release freed the sound and the image: Load has nothing to build");
    /* The second channel goes first, which leaves counts of 1 to check and makes the first
       channel's handle the last one unregistered. */
    Destroy(second, "3D");
    Check(host.registeredCount() == 1 && host.enlistedCount() == 1, "it withdrew and unregistered");
    Destroy(first, "2D");
    Check(host.lastUnregistered() == firstHandle, "the first channel unregistered its own handle");
    Check(host.registeredCount() == 0 && host.enlistedCount() == 0, "no channel is left with the host");
    /* Meaningful only here, after both channels are destroyed. Blocks still held mean a leak, and
       unknown frees mean a block that was freed twice or did not come from the counted functions. */
    Check(liveCount == 0 && strayFrees == 0,
          "every block the module took came back (%d taken, %d still held, %d freed unknown)", allocationCount,
          liveCount, strayFrees);
    return 0;
}

/* The program's entry point (lld-link /entry:HostEntry): there is no C
   runtime start-up code in this build. */
void __cdecl HostEntry(void)
{
    /* The pointer size gives the width: 4 * 8 = 32 or 8 * 8 = 64. */
    Say("Slot test of the %d-bit module file under the Windows C++ ABI\n", (int)sizeof(void*) * 8);
    const int broken = Run();
    Say("slot test: %d passed, %d failed\n", passed, failed);
    /* The process ends here explicitly, because no start-up code called this function and could
       take a return value. The exit code is 0 only when the run was completed and no check failed. */
    ExitProcess(broken || failed ? 1u : 0u);
}
