#pragma once
#include <optional>
#include <string>

#include "app/MachinePolicy.h"
#include "update/HttpGetText.h"

enum class VersionQuestion {
    UnlessPolicyForbids,  // asked, unless the machine's policy turns the check off
    Never,                // a run that nobody watches
};

// The machine policy an office sets to turn the check off, with a window and
// without: DisableVersionCheck = 1 (MachinePolicy.h).
bool IsVersionCheckDisabledByPolicy();

// Asks the maker's version service whether this version is current and shows
// an update notice when it is not. Runs once, at start-up, in two steps, so
// that start-up can build its main window while the answer is on its way:
// the question goes out when the object is made, and Finish takes the
// answer; nothing is shown before. A question not asked makes Finish do
// nothing.
class PendingVersionCheck {
public:
    explicit PendingVersionCheck(VersionQuestion question = VersionQuestion::UnlessPolicyForbids);
    // Waits for the answer, answering meanwhile what other programs send to
    // the thread's windows, and shows the notice, if the answer is one.
    void Finish();

private:
    std::optional<PendingText> m_answer;
};

inline constexpr wchar_t kCheckVersionPath[] = L"/png.php?cmd=checkver&ver=";

enum class VersionAnswer {
    Current,       // contains "Current Version"
    Failed,        // otherwise contains "Error": the service or the transfer failed
    UpdateNotice,  // anything else, the empty answer included
};

// Both searches are case-sensitive, and "Current Version" wins.
VersionAnswer ClassifyVersionAnswer(const std::wstring& answer);

// The service writes each line break as a backslash followed by n.
std::wstring ExpandLineBreaks(const std::wstring& notice);

// Shows a notice answer in the update dialog; says nothing about the others.
void OfferUpdate(const std::wstring& answer);
