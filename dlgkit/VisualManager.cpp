#include "dlgkit/VisualManager.h"

#include <memory>

IMPLEMENT_DYNCREATE(CMFCVisualManager, CObject)
IMPLEMENT_DYNCREATE(CMFCVisualManagerWindows, CMFCVisualManager)

namespace {
std::unique_ptr<CMFCVisualManager>& CurrentManager() {
    static std::unique_ptr<CMFCVisualManager> manager;
    return manager;
}
}  // namespace

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTIClass) {
    if (!pRTIClass || !pRTIClass->IsDerivedFrom(RUNTIME_CLASS(CMFCVisualManager))) return;
    CurrentManager().reset(static_cast<CMFCVisualManager*>(pRTIClass->CreateObject()));
}

CMFCVisualManager* CMFCVisualManager::GetInstance() {
    if (!CurrentManager()) CurrentManager() = std::make_unique<CMFCVisualManager>();
    return CurrentManager().get();
}
