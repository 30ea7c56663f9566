// Maps a program file the way a registration host does: as a library whose
// start-up never runs. The loader maps such a file without resolving its
// imports (and Wine also leaves it at an address it was not linked for), so
// this applies its base relocations and fills its import table itself, as
// the loader does for a library, and nothing more.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace sink_testing {

class ProgramAsLibrary {
public:
    explicit ProgramAsLibrary(const std::wstring& path);
    ~ProgramAsLibrary();
    ProgramAsLibrary(const ProgramAsLibrary&) = delete;
    ProgramAsLibrary& operator=(const ProgramAsLibrary&) = delete;

    // Empty when the program is ready to be called.
    const std::string& error() const { return m_error; }
    HMODULE handle() const { return m_module; }
    FARPROC Export(const char* name) const { return GetProcAddress(m_module, name); }
    FARPROC Export(WORD ordinal) const { return GetProcAddress(m_module, MAKEINTRESOURCEA(ordinal)); }

private:
    bool ApplyRelocations();
    bool BindImports();

    HMODULE m_module = nullptr;
    std::vector<HMODULE> m_imports;
    std::string m_error;
};

}  // namespace sink_testing
