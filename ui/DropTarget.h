#pragma once
// The main window as an OLE drop target: the cursor shows copy only over
// data that holds a recording, and a drop hands the data to the window.
#include <windows.h>
#include <ole2.h>

#include "comkit/ComPtr.h"
#include "comkit/Object.h"
#include "comkit/ObjectRoot.h"

// What the window does with data dragged over it.
class DropReceiver {
public:
    virtual bool HoldsAdmissible(IDataObject* data) = 0;
    virtual void AdmitData(IDataObject* data) = 0;

protected:
    ~DropReceiver() = default;
};

class DropTarget : public comkit::ObjectRoot<comkit::SingleThreadModel>, public IDropTarget {
public:
    explicit DropTarget(DropReceiver* receiver) : m_pReceiver(receiver) {}
    virtual ~DropTarget() = default;

    IUnknown* FindInterface(REFIID riid) { return comkit::FindInterface<IDropTarget>(this, riid); }

    STDMETHODIMP DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHODIMP DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHODIMP DragLeave() override;
    STDMETHODIMP Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    // The window is going; OLE may still hold the object a little longer.
    void Disconnect() { m_pReceiver = nullptr; }

private:
    DWORD EffectFor(IDataObject* data, DWORD allowed) const;

    DropReceiver* m_pReceiver;  // not owned
    DWORD m_dwDragEffect = DROPEFFECT_NONE;
};

// A window's registration as a drop target, from Register until Revoke or
// destruction. Needs OLE on the window's thread (comkit::OleApartment).
class DropTargetRegistration {
public:
    DropTargetRegistration() = default;
    ~DropTargetRegistration() { Revoke(); }
    DropTargetRegistration(const DropTargetRegistration&) = delete;
    DropTargetRegistration& operator=(const DropTargetRegistration&) = delete;

    HRESULT Register(HWND hWnd, DropReceiver* receiver);
    void Revoke();
    // The registered target; null when there is none.
    IDropTarget* target() const { return m_target.get(); }

private:
    HWND m_hWnd = nullptr;
    DropTarget* m_pObject = nullptr;  // the object behind m_target
    comkit::ComPtr<IDropTarget> m_target;
};
