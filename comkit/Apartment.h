#pragma once
// COM for the calling thread while the object lives: one CoInitializeEx and,
// when that succeeded (also S_FALSE, already initialised), its one
// CoUninitialize. When the thread already has an apartment of another kind,
// nothing is initialised and nothing undone.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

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

// OLE for the calling thread while the object lives (drag and drop and the
// clipboard need it on top of COM): one OleInitialize and, when that
// succeeded, its one OleUninitialize. Nests inside a ComApartment of the
// same thread.
class OleApartment {
public:
    OleApartment() : m_result(::OleInitialize(nullptr)) {}
    ~OleApartment() {
        if (SUCCEEDED(m_result)) ::OleUninitialize();
    }
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;

    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

}  // namespace comkit
