// ImportPatch.cpp - replacing an entry of this program's import table.
#include "ImportPatch.h"

#include <string.h>

namespace {

// The import-table slot through which module calls function of dll, or NULL.
void** ImportSlot(HMODULE module, const char* dll, const char* function)
{
    // A module handle is the address at which the image is mapped; the table's offsets are all
    // relative to it.
    BYTE* base = reinterpret_cast<BYTE*>(module);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0)
            continue;
        // The two arrays run in parallel: the first still holds the names, while the loader has
        // overwritten the second with function addresses. Entry i of one describes entry i of the
        // other.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries a number here, not the offset of a name.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return NULL;
}

// Import slots may lie in read-only memory, so the page is made writable for the store and then
// gets its former protection back.
void* Exchange(void** slot, void* value)
{
    DWORD protection;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* previous = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

} // namespace

ImportPatch::ImportPatch(const char* dll, const char* function, void* replacement)
    : m_slot(ImportSlot(GetModuleHandleA(NULL), dll, function)), m_original(NULL)
{
    if (m_slot != NULL)
        m_original = Exchange(m_slot, replacement);
}

ImportPatch::~ImportPatch()
{
    // Patches of one slot must end in reverse order: each puts back what it found, which for a
    // second patch is the first one's replacement.
    if (m_slot != NULL)
        Exchange(m_slot, m_original);
}
