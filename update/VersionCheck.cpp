#include "update/VersionCheck.h"

#include "app/MachinePolicy.h"
#include "app/QuilletApp.h"
#include "dlgkit/WinApp.h"
#include "update/VersionUpdateDSSDlg.h"

VersionAnswer ClassifyVersionAnswer(const std::wstring& answer) {
    if (answer.find(L"Current Version") != std::wstring::npos) return VersionAnswer::Current;
    if (answer.find(L"Error") != std::wstring::npos) return VersionAnswer::Failed;
    return VersionAnswer::UpdateNotice;
}

std::wstring ExpandLineBreaks(const std::wstring& notice) {
    std::wstring text;
    text.reserve(notice.size());
    for (size_t i = 0; i < notice.size(); ++i) {
        if (notice[i] == L'\\' && i + 1 < notice.size() && notice[i + 1] == L'n') {
            text += L"\r\n";
            ++i;
        } else {
            text += notice[i];
        }
    }
    return text;
}

void OfferUpdate(const std::wstring& answer) {
    if (ClassifyVersionAnswer(answer) != VersionAnswer::UpdateNotice) return;
    VersionUpdateDSSDlg dialog;
    dialog.m_strMessage = ExpandLineBreaks(answer);
    dialog.DoModal();
}

bool IsVersionCheckDisabledByPolicy() {
    const std::optional<DWORD> disabled = ReadMachinePolicy(kDisableVersionCheckValue);
    return disabled && *disabled == 1;
}

PendingVersionCheck::PendingVersionCheck(VersionQuestion question) {
    if (question == VersionQuestion::Never || IsVersionCheckDisabledByPolicy()) return;
    m_answer.emplace(StartHttpGetText(kCheckVersionPath + theApp.GetVersion()));
}

void PendingVersionCheck::Finish() {
    if (!m_answer) return;
    dlgkit::WaitAnsweringSentMessages(m_answer->Ready(), m_answer->MsLeft());
    OfferUpdate(m_answer->Take());
    m_answer.reset();
}
