#pragma once
// Kernel objects with one owner each.
#include <windows.h>

#include <utility>

// The one owner of a kernel object's handle or a mapped view (null for
// none), released by Release.
template <class T, auto Release>
class UniqueKernelObject {
public:
    UniqueKernelObject() = default;
    explicit UniqueKernelObject(T object) : m_object(object) {}
    ~UniqueKernelObject() { Reset(); }
    UniqueKernelObject(UniqueKernelObject&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    UniqueKernelObject& operator=(UniqueKernelObject&& other) noexcept {
        if (this != &other) {
            Reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    UniqueKernelObject(const UniqueKernelObject&) = delete;
    UniqueKernelObject& operator=(const UniqueKernelObject&) = delete;

    T get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void Reset() {
        if (m_object) Release(std::exchange(m_object, nullptr));
    }

private:
    T m_object = nullptr;
};
using KernelHandle = UniqueKernelObject<HANDLE, &::CloseHandle>;
using MappedView = UniqueKernelObject<void*, &::UnmapViewOfFile>;
