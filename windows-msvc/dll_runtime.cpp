// What a C++ runtime would give a DLL of the Windows (MSVC) C++ ABI build,
// linked into the module and into the stand-in host library: the entry point
// that runs the static constructors before DllMain, and operator new and
// delete over the C runtime's malloc and free. A channel the host deletes
// through its table is thereby freed by the allocator of the DLL that made it.
#include <cstdlib>
#include <new>
#include <windows.h>

// Tells the linker that floating point is used; the C runtime would define it.
extern "C" int _fltused = 0;

// A call of a pure virtual function (a class still under construction or
// destruction) is a fault no caller can handle.
extern "C" int __cdecl _purecall()
{
    std::abort();
}

namespace std {
const nothrow_t nothrow{};
}

// The table of virtual operations of the C++ runtime's type_info, which the
// compiler's type descriptors point at. Its one slot, the destructor, is
// never called: the runtime's type descriptors live as long as the DLL.
namespace {
[[noreturn]] void __cdecl TypeInfoNeverDestroyed()
{
    std::abort();
}
} // namespace
extern "C" void (*const typeInfoTable[1])() __asm__("??_7type_info@@6B@");
extern "C" void (*const typeInfoTable[1])() = {TypeInfoNeverDestroyed};

namespace {
using Initializer = void(__cdecl*)();

// The compiler puts a pointer to each file's static constructors in .CRT$XCU;
// the linker sorts the sections by name, so these two bracket them.
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) const Initializer firstInitializer = nullptr;
__declspec(allocate(".CRT$XCZ")) const Initializer lastInitializer = nullptr;

__declspec(noinline) void RunInitializers(const Initializer* begin, const Initializer* end)
{
    for (const Initializer* entry = begin; entry < end; ++entry) {
        if (*entry) {
            (*entry)();
        }
    }
}
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// The DLL's entry point (lld-link /entry:DllRuntimeEntry).
extern "C" BOOL WINAPI DllRuntimeEntry(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        RunInitializers(&firstInitializer + 1, &lastInitializer);
    }
    return DllMain(module, reason, reserved);
}

// Plain new has no caller that could handle a failure without exceptions:
// running out of memory there ends the process.
void* operator new(size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (!block) {
        std::abort();
    }
    return block;
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
