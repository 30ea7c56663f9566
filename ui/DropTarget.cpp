#include "ui/DropTarget.h"

#include <new>

DWORD DropTarget::EffectFor(IDataObject* data, DWORD allowed) const {
    if (!m_pReceiver || !data || !(allowed & DROPEFFECT_COPY)) return DROPEFFECT_NONE;
    return m_pReceiver->HoldsAdmissible(data) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

STDMETHODIMP DropTarget::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) {
    if (!pdwEffect) return E_INVALIDARG;
    m_dwDragEffect = EffectFor(pDataObj, *pdwEffect);
    *pdwEffect = m_dwDragEffect;
    return S_OK;
}

STDMETHODIMP DropTarget::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
    if (!pdwEffect) return E_INVALIDARG;
    *pdwEffect &= m_dwDragEffect;
    return S_OK;
}

STDMETHODIMP DropTarget::DragLeave() {
    m_dwDragEffect = DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP DropTarget::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) {
    if (!pdwEffect) return E_INVALIDARG;
    m_dwDragEffect = DROPEFFECT_NONE;
    *pdwEffect = EffectFor(pDataObj, *pdwEffect);
    if (*pdwEffect == DROPEFFECT_NONE) return S_OK;
    // Keeps the target alive should the window go while a message is up.
    AddRef();
    if (m_pReceiver) m_pReceiver->AdmitData(pDataObj);
    Release();
    return S_OK;
}

HRESULT DropTargetRegistration::Register(HWND hWnd, DropReceiver* receiver) {
    Revoke();
    auto* object = new (std::nothrow) comkit::Object<DropTarget, false>(receiver);
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    *m_target.Receive() = object;
    const HRESULT hr = ::RegisterDragDrop(hWnd, m_target.get());
    if (FAILED(hr)) {
        object->Disconnect();
        m_target.Reset();
        return hr;
    }
    m_hWnd = hWnd;
    m_pObject = object;
    return S_OK;
}

void DropTargetRegistration::Revoke() {
    if (m_hWnd) ::RevokeDragDrop(m_hWnd);
    if (m_pObject) m_pObject->Disconnect();
    m_hWnd = nullptr;
    m_pObject = nullptr;
    m_target.Reset();
}
