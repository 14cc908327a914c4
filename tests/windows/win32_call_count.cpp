/*
 * Counts, in two process-wide atomic counters, the calls this program makes to the listed
 * functions that open a file-system entry or start a folder listing. The constructor zeroes both
 * counters and walks the executable's own import table. For each slot whose imported name matches
 * a hook, it saves the old address in that hook's original_* pointer, records slot and old value
 * in patched, and writes in the counting wrapper. Each wrapper adds one and calls on through the
 * saved pointer, and the destructor writes every recorded value back. The counters, saved
 * originals and patch list belong to the process, not to an object.
 */
#include "win32_call_count.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velmora::test {

namespace {

// Atomic, so calls made on any thread are counted without a lock; the constructor sets both back
// to zero.
std::atomic<std::uint64_t> opens_counted{0};
std::atomic<std::uint64_t> listings_counted{0};

// The function each patched slot held before, called on by the counting one.
using CreateFileWCall = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using CreateFileACall = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using CreateFile2Call = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, DWORD, void*);
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using FindFirstFileExWCall = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
using FindFirstFileWCall = HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW);
using FindFirstFileACall = HANDLE(WINAPI*)(LPCSTR, LPWIN32_FIND_DATAA);

// Each is filled from its slot just before that slot is overwritten, so a wrapper can only be
// reached once the address it forwards to is known.
CreateFileWCall original_create_file_w;
CreateFileACall original_create_file_a;
CreateFile2Call original_create_file_2;
NtCreateFileCall original_nt_create_file;
FindFirstFileExWCall original_find_first_file_ex_w;
FindFirstFileWCall original_find_first_file_w;
FindFirstFileACall original_find_first_file_a;

// The count goes up before the forwarded call, so the result and the last-error value the caller
// reads afterwards are the original function's own.
HANDLE WINAPI counted_create_file_w(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
    ++opens_counted;
    return original_create_file_w(name, access, share, security, disposition, flags, model);
}

HANDLE WINAPI counted_create_file_a(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
    ++opens_counted;
    return original_create_file_a(name, access, share, security, disposition, flags, model);
}

HANDLE WINAPI counted_create_file_2(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, void* parameters) {
    ++opens_counted;
    return original_create_file_2(name, access, share, disposition, parameters);
}

// Opens that go straight to the native call, not through a CreateFile function, are counted here
// as opens too.
NTSTATUS NTAPI counted_nt_create_file(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                      PIO_STATUS_BLOCK io, PLARGE_INTEGER size, ULONG file_attributes, ULONG share,
                                      ULONG disposition, ULONG options, PVOID ea, ULONG ea_length) {
    ++opens_counted;
    return original_nt_create_file(handle, access, attributes, io, size, file_attributes, share, disposition, options,
                                   ea, ea_length);
}

// Only the call that starts a listing is hooked, not the calls that fetch further entries, so a
// listing of any length adds exactly one.
HANDLE WINAPI counted_find_first_file_ex_w(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                                           FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
    ++listings_counted;
    return original_find_first_file_ex_w(pattern, level, data, search, filter, flags);
}

HANDLE WINAPI counted_find_first_file_w(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    ++listings_counted;
    return original_find_first_file_w(pattern, data);
}

HANDLE WINAPI counted_find_first_file_a(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    ++listings_counted;
    return original_find_first_file_a(pattern, data);
}

// Ties an imported function name to its counting wrapper and to the pointer that receives the
// address the slot held.
struct Hook {
    const char* name;
    void* counting;
    void** original;
};

// Names are compared exactly, so only slots importing one of these seven names are ever patched.
const Hook hooks[] = {
    {"CreateFileW", reinterpret_cast<void*>(&counted_create_file_w),
     reinterpret_cast<void**>(&original_create_file_w)},
    {"CreateFileA", reinterpret_cast<void*>(&counted_create_file_a),
     reinterpret_cast<void**>(&original_create_file_a)},
    {"CreateFile2", reinterpret_cast<void*>(&counted_create_file_2),
     reinterpret_cast<void**>(&original_create_file_2)},
    {"NtCreateFile", reinterpret_cast<void*>(&counted_nt_create_file),
     reinterpret_cast<void**>(&original_nt_create_file)},
    {"FindFirstFileExW", reinterpret_cast<void*>(&counted_find_first_file_ex_w),
     reinterpret_cast<void**>(&original_find_first_file_ex_w)},
    {"FindFirstFileW", reinterpret_cast<void*>(&counted_find_first_file_w),
     reinterpret_cast<void**>(&original_find_first_file_w)},
    {"FindFirstFileA", reinterpret_cast<void*>(&counted_find_first_file_a),
     reinterpret_cast<void**>(&original_find_first_file_a)},
};

// The import table's pages may not be writable once loaded, so write access is granted for one
// pointer, the value stored, and the earlier protection put back; a failure to put it back is not
// reported.
void write_slot(void** slot, void* value) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
        throw std::runtime_error("VirtualProtect on the import table failed");
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

// A patched slot of the import table and what it held.
struct Patched {
    void** slot;
    void* before;
};
// Every patched slot in patching order with its earlier value; restore_patched writes each back
// and empties the list, so calling it again does nothing.
std::vector<Patched> patched;

void restore_patched() {
    for (const Patched& p : patched) write_slot(p.slot, p.before);
    patched.clear();
}

// Every slot of the program's import table with the name of the function
// it imports (by name, not by ordinal).
template <typename Visit>
void for_each_import(Visit visit) {
    // Parses the loaded executable's headers: the DOS header's e_lfanew leads to the NT headers,
    // whose data directory gives the import descriptors; with no import directory, visit is never
    // called.
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    // The descriptor array ends at the first descriptor whose Name is zero.
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // OriginalFirstThunk points at the name table and FirstThunk at the slots the loader
        // filled with addresses; both are walked in step, so the n-th name belongs to the n-th
        // slot.
        if (library->OriginalFirstThunk == 0) continue;  // no names left to match
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare, so its slot is left alone.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            visit(reinterpret_cast<const char*>(by_name->Name), reinterpret_cast<void**>(&slots->u1.Function));
        }
    }
}

}  // namespace

// Counters are reset before any slot is patched, so calls made during patching can be counted.
Win32CallCount::Win32CallCount() {
    opens_counted = 0;
    listings_counted = 0;
    // Set when a CreateFileW slot is patched; without it no open through CreateFileW could be
    // seen.
    bool create_file_w = false;
    for_each_import([&](const char* name, void** slot) {
        for (const Hook& hook : hooks) {
            if (std::strcmp(name, hook.name) != 0) continue;
            *hook.original = *slot;
            patched.push_back({slot, *slot});
            write_slot(slot, hook.counting);
            if (std::strcmp(name, "CreateFileW") == 0) create_file_w = true;
        }
    });
    // Slots already patched are put back before throwing, so a failed construction leaves the
    // table as it was.
    if (!create_file_w) {
        restore_patched();
        throw std::runtime_error("CreateFileW is not in the program's import table");
    }
}

// Writes each saved address back into its slot.
Win32CallCount::~Win32CallCount() { restore_patched(); }

// Reads the counter at the moment of the call: everything counted since construction, on every
// thread.
std::uint64_t Win32CallCount::opens() const { return opens_counted; }
std::uint64_t Win32CallCount::listings() const { return listings_counted; }

}  // namespace velmora::test
