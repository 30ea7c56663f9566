/*
 * Loads a program with DONT_RESOLVE_DLL_REFERENCES, then patches the mapped image in two steps:
 * base relocations first, imports second. The constructor runs both while a WritableImage keeps
 * the pages writable, and stops at the first failure with a message in m_error. A failed image
 * stays mapped until the destructor. Both steps walk tables inside the image and turn each RVA
 * into a pointer by adding the module's base address.
 */
#include "tests/sdkevents/ProgramAsLibrary.h"

#include <cstdint>

namespace sink_testing {
namespace {

BYTE* Base(HMODULE module) {
    return reinterpret_cast<BYTE*>(module);
}

IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
    return reinterpret_cast<IMAGE_NT_HEADERS*>(Base(module) + dos->e_lfanew);
}

// Makes every section of the image and its headers writable while it lives,
// and gives each its own protection back afterwards.
class WritableImage {
public:
    explicit WritableImage(HMODULE module) {
        IMAGE_NT_HEADERS* nt = NtHeaders(module);
        Unprotect(Base(module), nt->OptionalHeader.SizeOfHeaders);
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            // VirtualSize can be zero, in which case the raw size stands in. A section with
            // neither size is skipped, so it cannot turn ok() false.
            const DWORD size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
            if (size) Unprotect(Base(module) + section->VirtualAddress, size);
        }
    }
    ~WritableImage() {
        for (const Range& range : m_ranges) {
            DWORD ignored;
            VirtualProtect(range.start, range.size, range.previous, &ignored);
        }
    }
    WritableImage(const WritableImage&) = delete;
    WritableImage& operator=(const WritableImage&) = delete;
    bool ok() const { return m_ok; }

private:
    struct Range {
        void* start;
        SIZE_T size;
        DWORD previous;
    };
    // Only a successful change is recorded, so the destructor restores just the ranges whose
    // previous protection is known. A failure clears m_ok but does not stop the remaining
    // sections.
    void Unprotect(void* start, SIZE_T size) {
        Range range = {start, size, 0};
        if (VirtualProtect(start, size, PAGE_EXECUTE_READWRITE, &range.previous)) {
            m_ranges.push_back(range);
        } else {
            m_ok = false;
        }
    }

    std::vector<Range> m_ranges;
    bool m_ok = true;
};

}  // namespace

ProgramAsLibrary::ProgramAsLibrary(const std::wstring& path) {
    m_module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!m_module) {
        m_error = "LoadLibraryEx failed: " + std::to_string(GetLastError());
        return;
    }
    // Lives until the constructor returns, on the early return too, so both steps below write to
    // writable pages and the protections come back afterwards.
    WritableImage writable(m_module);
    if (!writable.ok()) {
        m_error = "VirtualProtect failed on the image";
        return;
    }
    if (ApplyRelocations()) BindImports();
}

ProgramAsLibrary::~ProgramAsLibrary() {
    if (m_module) FreeLibrary(m_module);
    // Each successful LoadLibraryA added one entry, so a DLL named by two descriptors is released
    // twice. The program goes first because its import table points into these DLLs.
    for (HMODULE import : m_imports) FreeLibrary(import);
}

bool ProgramAsLibrary::ApplyRelocations() {
    IMAGE_NT_HEADERS* nt = NtHeaders(m_module);
    IMAGE_OPTIONAL_HEADER& optional = nt->OptionalHeader;
    const auto actual = reinterpret_cast<uintptr_t>(m_module);
    const uintptr_t linked = static_cast<uintptr_t>(optional.ImageBase);
    if (actual == linked) return true;
    const IMAGE_DATA_DIRECTORY& directory = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    if (directory.Size == 0) {
        m_error = "the program was mapped away from its base and has no relocations";
        return false;
    }
    // Unsigned arithmetic also covers a move downwards. In 32 bits, linked at 0x10000000 and
    // mapped at 0x00400000 gives 0xF0400000; a stored 0x10001234 plus that wraps to 0x00401234.
    const uintptr_t delta = actual - linked;
    BYTE* block = Base(m_module) + directory.VirtualAddress;
    BYTE* const end = block + directory.Size;
    while (block < end) {
        auto* header = reinterpret_cast<IMAGE_BASE_RELOCATION*>(block);
        // A block size of zero would never advance the loop, and one below 8 would make the count
        // underflow.
        if (header->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION)) break;
        const DWORD count = (header->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / sizeof(WORD);
        auto* entries = reinterpret_cast<WORD*>(block + sizeof(IMAGE_BASE_RELOCATION));
        BYTE* page = Base(m_module) + header->VirtualAddress;
        for (DWORD i = 0; i < count; ++i) {
            // The top 4 bits are the type and the low 12 the offset in the page: 0x3A10 is type 3
            // at offset 0xA10.
            const int type = entries[i] >> 12;
            BYTE* target = page + (entries[i] & 0x0FFF);
            // HIGHLOW patches a 32-bit field and DIR64 a 64-bit one. ABSOLUTE entries are padding
            // and change nothing.
            if (type == IMAGE_REL_BASED_HIGHLOW) {
                *reinterpret_cast<DWORD*>(target) += static_cast<DWORD>(delta);
            } else if (type == IMAGE_REL_BASED_DIR64) {
                *reinterpret_cast<ULONGLONG*>(target) += delta;
            } else if (type != IMAGE_REL_BASED_ABSOLUTE) {
                m_error = "unexpected relocation type " + std::to_string(type);
                return false;
            }
        }
        block += header->SizeOfBlock;
    }
    // With the header matching the real address, the comparison at the top would find nothing left
    // to relocate.
    optional.ImageBase = actual;
    return true;
}

bool ProgramAsLibrary::BindImports() {
    IMAGE_NT_HEADERS* nt = NtHeaders(m_module);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.Size == 0) return true;
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(Base(m_module) + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        const char* dllName = reinterpret_cast<const char*>(Base(m_module) + descriptor->Name);
        HMODULE dll = LoadLibraryA(dllName);
        if (!dll) {
            m_error = std::string("cannot load ") + dllName;
            return false;
        }
        // Stored before its functions are looked up, so the destructor releases the DLL even when
        // one of them is missing.
        m_imports.push_back(dll);
        // Without a separate lookup table, both pointers walk the same entries. That works because
        // each entry is read before its slot is overwritten.
        const DWORD lookupRva = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        auto* lookup = reinterpret_cast<IMAGE_THUNK_DATA*>(Base(m_module) + lookupRva);
        auto* address = reinterpret_cast<IMAGE_THUNK_DATA*>(Base(m_module) + descriptor->FirstThunk);
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++address) {
            FARPROC function;
            std::string what;
            if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) {
                // The low 16 bits hold the ordinal: a 32-bit entry 0x80000011 imports number 17,
                // reported as "#17" if absent.
                const WORD ordinal = static_cast<WORD>(IMAGE_ORDINAL(lookup->u1.Ordinal));
                function = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
                what = "#" + std::to_string(ordinal);
            } else {
                auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(Base(m_module) + lookup->u1.AddressOfData);
                what = reinterpret_cast<const char*>(byName->Name);
                function = GetProcAddress(dll, what.c_str());
            }
            if (!function) {
                m_error = std::string(dllName) + " has no " + what;
                return false;
            }
            address->u1.Function = reinterpret_cast<uintptr_t>(function);
        }
    }
    return true;
}

}  // namespace sink_testing
