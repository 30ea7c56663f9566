#pragma once
// COM for the calling thread while the object lives: one CoInitializeEx and,
// when that succeeded (also S_FALSE, already initialised), its one
// CoUninitialize. When the thread already has an apartment of another kind,
// nothing is initialised and nothing undone.
#include <windows.h>
#include <objbase.h>

namespace comkit {

class ComApartment {
public:
    explicit ComApartment(DWORD flags = COINIT_APARTMENTTHREADED) : m_result(::CoInitializeEx(nullptr, flags)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_result)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

}  // namespace comkit
