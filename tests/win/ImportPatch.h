// ImportPatch.h - seeing the calls that the code under test makes to the system.
//
// Classes: ImportPatch
#pragma once

#include <windows.h>

// Replaces, for the object's lifetime, the function that this test program imports by name from
// a system library: the code under test is linked into the program and calls through its import
// table, so a replacement sees its calls and can pass them on to Original().
class ImportPatch {
public:
    ImportPatch(const char* dll, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // Attributes
    bool Ok() const { return m_slot != NULL; } // the import was found and replaced
    template <class F>
    F Original() const
    {
        return reinterpret_cast<F>(m_original);
    }

private:
    void** m_slot;
    void* m_original;
};
